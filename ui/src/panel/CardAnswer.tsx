import { Check, SkipForward } from "lucide-react";
import { cn, dismiss, type DismissAction } from "../shared";
import { send, t } from "./model";

/**
 * The open card's two answers, for the keyboard. The card never takes the
 * focus, and the desktop gives no key to reach a window that keeps out of the
 * taskbar; the panel is reached from the tray, so it answers in the card's
 * stead. Like the tiles' delete badge, the pair shows only while it holds the
 * keyboard focus, and the pointer goes through it to the dial.
 */
export function CardAnswer({ onAnswered }: { onAnswered: () => void }) {
  const answer = (action: DismissAction) => {
    send(dismiss(action));
    onAnswered();
  };
  return (
    <div
      role="group"
      aria-label={t("remindingNow")}
      className={cn(
        "pointer-events-none col-start-1 row-span-2 row-start-1 mt-[58px] flex gap-1.5 self-center justify-self-center",
        "opacity-0 transition-opacity focus-within:pointer-events-auto focus-within:opacity-100",
      )}
    >
      <button
        type="button"
        aria-label={t("skip")}
        title={t("skip")}
        className="flex size-6 items-center justify-center rounded-full bg-panel text-ink-2 inset-ring inset-ring-panel-line"
        onClick={() => answer("skip")}
      >
        <SkipForward size={12} aria-hidden />
      </button>
      <button
        type="button"
        aria-label={t("done")}
        title={t("done")}
        className="flex size-6 items-center justify-center rounded-full bg-accent text-on-accent"
        onClick={() => answer("done")}
      >
        <Check size={13} strokeWidth={2.6} aria-hidden />
      </button>
    </div>
  );
}
