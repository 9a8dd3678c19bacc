import type { NotifyItem } from "../shared";

export type Counts = Readonly<Record<string, number>>;

export const noCounts: Counts = Object.freeze({});

export function total(counts: Counts): number {
  let sum = 0;
  for (const key in counts) sum += counts[key];
  return sum;
}

export function itemsByKey(items: readonly NotifyItem[]): ReadonlyMap<string, NotifyItem> {
  return new Map(items.map((item) => [item.key, item]));
}

const maxDots = 16;
const unknownItemColour = "var(--ink-2)";

/** One colour per completion in the record's own key order, capped at 16 dots. */
export function dotColours(counts: Counts, byKey: ReadonlyMap<string, NotifyItem>): string[] {
  const colours: string[] = [];
  for (const key in counts) {
    const colour = byKey.get(key)?.backgroundColor ?? unknownItemColour;
    for (let n = 0; n < counts[key] && colours.length < maxDots; n++) colours.push(colour);
    if (colours.length === maxDots) break;
  }
  return colours;
}

export type ListEntry = { key: string; item: NotifyItem; count: number } | { key: "deleted"; item: null; count: number };

/**
 * Entries of items that still exist, most completions first (equal counts keep
 * the record's order), then one entry summing the items that were deleted.
 */
export function listEntries(counts: Counts, byKey: ReadonlyMap<string, NotifyItem>): ListEntry[] {
  const entries: ListEntry[] = [];
  let deleted = 0;
  for (const key in counts) {
    const count = counts[key];
    if (!(count > 0)) continue;
    const item = byKey.get(key);
    if (item) entries.push({ key, item, count });
    else deleted += count;
  }
  entries.sort((a, b) => b.count - a.count);
  if (deleted > 0) entries.push({ key: "deleted", item: null, count: deleted });
  return entries;
}
