function twoDigits(n: number): string {
  return String(n).padStart(2, "0");
}

/** The local calendar date in the form the store keys its daily counts by. */
export function dateKey(date: Date): string {
  return `${date.getFullYear()}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())}`;
}

/**
 * The last `count` calendar days up to `now`, oldest first. Stepping with
 * setDate keeps the time of day and counts a daylight-saving day once, where
 * subtracting multiples of 24 h would skip or repeat a date around the change.
 */
export function lastDays(now: Date, count: number): Date[] {
  return Array.from({ length: count }, (_, r) => {
    const day = new Date(now);
    day.setDate(day.getDate() - (count - 1 - r));
    return day;
  });
}

