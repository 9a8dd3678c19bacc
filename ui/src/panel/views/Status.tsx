import { useSignals } from "@preact/signals-react/runtime";
import { Pause, Play } from "lucide-react";
import { useMemo, useRef, type CSSProperties, type Ref } from "react";
import { cn, start, stop, todayCountParts, type TextKey, type Waiting } from "../../shared";
import { CardAnswer } from "../CardAnswer";
import { minutesLeft, progress } from "../countdown";
import { dotColours, itemsByKey, noCounts, total } from "../counts";
import { dateKey } from "../dates";
import { Dial } from "../Dial";
import { items, language, next, running, send, stats, t, waiting } from "../model";
import { useTick } from "../useTick";

const refreshPeriod = 5_000;

/** Dial, today's completions and the start/pause button; the clock moves it as well as the snapshots. */
export function Status() {
  useSignals();
  useTick(refreshPeriod);
  const now = Date.now();
  const isRunning = running.value;
  const countdown = next.value;
  const held = isRunning ? waiting.value : null;
  const minutes = minutesLeft(isRunning, countdown, now);
  const byKey = useMemo(() => itemsByKey(items.value), [items.value]);
  const today = stats.value.daily[dateKey(new Date(now))] ?? noCounts;
  const { head, tail } = todayCountParts(language.value);
  const startPause = useRef<HTMLButtonElement>(null);

  return (
    <section
      className={cn(
        "mx-[18px] mb-3 grid shrink-0 grid-cols-[132px_1fr] grid-rows-2 gap-x-6 px-1 pt-1 pb-[18px]",
        "border-b-[0.5px] border-line",
      )}
    >
      <div className="col-start-1 row-span-2 row-start-1">
        <Dial progress={progress(isRunning, countdown, now)} />
      </div>
      <div
        aria-live="polite"
        className="col-start-1 row-span-2 row-start-1 flex flex-col items-center justify-center text-center"
      >
        {minutes !== null ? (
          <>
            <span className="font-serif text-[46px] leading-[0.95] font-normal tracking-[-1.5px] tabular-nums">
              {minutes}
            </span>
            <span className="mt-[5px] text-[11.5px] text-ink-2">{t("nextSuffix")}</span>
          </>
        ) : (
          <span className="font-serif-zh text-[19px] font-semibold">{t(centreText(isRunning, held))}</span>
        )}
      </div>
      {/* Running without a countdown or a reason to wait means a card is on
          screen. Its answer closes the card and the pair with it, so the
          focus moves on first. */}
      {isRunning && countdown === null && held === null && <CardAnswer onAnswered={() => startPause.current?.focus()} />}
      <div className="col-start-2 row-start-1 flex flex-col items-start gap-2 self-end">
        <Dots colours={dotColours(today, byKey)} />
        <p className="m-0 text-[12.5px] whitespace-nowrap text-ink-2">
          {head}
          <span className="px-0.5 font-serif text-2xl leading-none font-normal text-ink tabular-nums">
            {total(today)}
          </span>
          {tail}
        </p>
      </div>
      <StartPauseButton ref={startPause} running={isRunning} label={t(isRunning ? "pause" : "start")} />
    </section>
  );
}

function centreText(isRunning: boolean, held: Waiting | null): TextKey {
  if (!isRunning) return "paused";
  if (held === "away") return "away";
  if (held === "busy") return "waitingNow";
  return "remindingNow";
}

function Dots({ colours }: { colours: string[] }) {
  if (colours.length === 0) return null;
  return (
    <div aria-hidden className="flex flex-wrap gap-1">
      {colours.map((colour, n) => (
        <span
          key={n}
          className="tone size-[7px] rounded-full bg-(--tone)"
          style={{ "--c": colour } as CSSProperties}
        />
      ))}
    </div>
  );
}

interface StartPauseButtonProps {
  ref: Ref<HTMLButtonElement>;
  running: boolean;
  label: string;
}

function StartPauseButton({ ref, running: isRunning, label }: StartPauseButtonProps) {
  return (
    <button
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      className={cn(
        "col-start-2 row-start-2 mt-4 flex size-[38px] items-center justify-center self-start rounded-full",
        "transition-[scale,background-color,filter] active:scale-95",
        isRunning ? "text-ink inset-ring inset-ring-panel-line hover:bg-hover" : "bg-accent text-on-accent hover:brightness-105",
      )}
      onClick={() => send(isRunning ? stop() : start())}
    >
      {isRunning ? (
        <Pause size={15} fill="currentColor" stroke="none" aria-hidden />
      ) : (
        <Play size={15} fill="currentColor" stroke="none" aria-hidden className="translate-x-px" />
      )}
    </button>
  );
}
