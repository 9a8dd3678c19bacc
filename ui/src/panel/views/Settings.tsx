import { useSignals } from "@preact/signals-react/runtime";
import type { CSSProperties } from "react";
import { cn, quit, type Locale } from "../../shared";
import { BackButton } from "../components/BackButton";
import { CardSurface } from "../components/CardSurface";
import { Segmented } from "../components/Segmented";
import { ViewHeader } from "../components/ViewHeader";
import { chooseInterval, chooseLanguage, interval, language, send, t } from "../model";
import { PresenceRows } from "./PresenceRows";

const lowest = 5;
const highest = 60;
const step = 5;
const stepValues = Array.from({ length: (highest - lowest) / step + 1 }, (_, n) => lowest + n * step);

// The names of the languages are written in their own language, whichever is on.
const languages: readonly { value: Locale; label: string }[] = [
  { value: "zh", label: "中文" },
  { value: "en", label: "English" },
];

export function Settings({ onBack }: { onBack: () => void }) {
  useSignals();
  const minutes = interval.value;
  const fill = ((minutes - lowest) / (highest - lowest)) * 100;

  return (
    <>
      <ViewHeader title={t("settings")} left={<BackButton onBack={onBack} />} />
      <div className="flex flex-col gap-2.5 px-3.5 pt-0.5 pb-3.5">
        <CardSurface className="px-3.5 py-3">
          <div className="flex min-h-7 items-center justify-between gap-3">
            <label htmlFor="interval">{t("reminderInterval")}</label>
            <output htmlFor="interval" className="text-ink-2">
              <b className="mr-[3px] font-serif text-[28px] leading-none font-normal tracking-[-0.5px] text-ink tabular-nums">
                {minutes}
              </b>
              {t("minuteSuffix")}
            </output>
          </div>
          <input
            id="interval"
            type="range"
            className="range"
            min={lowest}
            max={highest}
            step={step}
            value={minutes}
            style={{ "--p": `${fill}%` } as CSSProperties}
            onChange={(event) => chooseInterval(Number(event.target.value))}
          />
          <div aria-hidden className="flex justify-between px-[7px]">
            {stepValues.map((value) => (
              <span key={value} className={cn("size-[3px] rounded-full", value <= minutes ? "bg-accent" : "bg-ink-3")} />
            ))}
          </div>
        </CardSurface>
        <PresenceRows />
        <CardSurface className="flex min-h-[52px] items-center justify-between gap-3 px-3.5">
          <span>{t("language")}</span>
          <Segmented label={t("language")} options={languages} value={language.value} onChange={chooseLanguage} />
        </CardSurface>
        <CardSurface
          as="button"
          type="button"
          className="quit h-10 w-full font-medium text-danger"
          onClick={() => send(quit())}
        >
          {t("quitApp")}
        </CardSurface>
      </div>
    </>
  );
}
