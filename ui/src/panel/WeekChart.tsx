import { cn, weekdayLetter, type Locale } from "../shared";

const tallest = 96;

interface WeekChartProps {
  /** Oldest first; the last one is today. */
  days: readonly { date: Date; count: number }[];
  language: Locale;
  label: string;
}

export function WeekChart({ days, language, label }: WeekChartProps) {
  const scale = Math.max(1, ...days.map((day) => day.count));
  return (
    <div
      role="img"
      aria-label={label}
      className="mb-4 grid h-[148px] grid-cols-7 gap-2.5 rounded-[10px] px-3 pt-4 pb-2.5 ring-[0.5px] ring-line"
    >
      {days.map(({ date, count }, index) => {
        const today = index === days.length - 1;
        return (
          <div key={index} className="flex flex-col items-center justify-end gap-[7px]">
            <div
              className={cn(
                "w-full max-w-2.5 rounded-[2px]",
                count === 0 ? "bg-track" : today ? "bg-accent" : "bg-ink/20",
              )}
              style={{ height: count === 0 ? 3 : (count / scale) * tallest }}
            />
            <span className={cn("text-[11px] text-ink-2", today && "font-semibold text-ink")}>
              {weekdayLetter(language, date)}
            </span>
          </div>
        );
      })}
    </div>
  );
}
