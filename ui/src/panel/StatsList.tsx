import type { CSSProperties } from "react";
import { cn, type Locale } from "../shared";
import type { ListEntry } from "./counts";

interface StatsListProps {
  entries: readonly ListEntry[];
  language: Locale;
  deletedName: string;
  emptyText: string;
}

export function StatsList({ entries, language, deletedName, emptyText }: StatsListProps) {
  if (entries.length === 0) return <p className="m-0 py-8 text-center text-xs text-ink-2">{emptyText}</p>;
  const scale = Math.max(1, ...entries.map((entry) => entry.count));
  return (
    <ul className="m-0 mt-2.5 list-none p-0">
      {entries.map(({ key, item, count }) => (
        <li
          key={key}
          className="tone grid h-8 grid-cols-[8px_76px_1fr_30px] items-center gap-2.5"
          style={{ "--c": item ? item.backgroundColor : "var(--ink-2)" } as CSSProperties}
        >
          <span className="size-2 rounded-full bg-(--tone)" />
          <span className={cn("truncate", !item && "text-ink-2")}>{item ? item.title[language] : deletedName}</span>
          <span className="h-1.5 overflow-hidden rounded-full bg-track">
            <span className="block h-full rounded-full bg-(--tone)" style={{ width: `${(count / scale) * 100}%` }} />
          </span>
          <span className={cn("text-right font-serif font-semibold tabular-nums", !item && "text-ink-2")}>{count}</span>
        </li>
      ))}
    </ul>
  );
}
