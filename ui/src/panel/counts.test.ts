import { describe, expect, it } from "vitest";
import type { NotifyItem } from "../shared";
import { dotColours, itemsByKey, listEntries, total } from "./counts";

const item = (key: string, backgroundColor: string): NotifyItem => ({
  key,
  title: { zh: key, en: key },
  subtitle: { zh: "", en: "" },
  enabled: true,
  backgroundColor,
  fontColor: "#fff",
  isCustom: false,
});
const byKey = itemsByKey([item("blink", "#129450"), item("squat", "#E34607"), item("plank", "#8A2D5A")]);

describe("today's dots", () => {
  it("repeat each item's colour by its count in the record's order, 16 at most", () => {
    expect(dotColours({ squat: 2, gone: 1, blink: 20 }, byKey)).toEqual([
      "#E34607",
      "#E34607",
      "var(--ink-2)",
      ...Array(13).fill("#129450"),
    ]);
  });

  it("skip counts below one without failing", () => {
    expect(dotColours({ squat: -3, blink: 0, plank: 1 }, byKey)).toEqual(["#8A2D5A"]);
  });

  it("count every completion, also of deleted items", () => {
    expect(total({ squat: 2, gone: 1, blink: 20 })).toBe(23);
  });
});

describe("the statistics list", () => {
  const summary = (counts: Record<string, number>) =>
    listEntries(counts, byKey).map(({ key, count }) => `${key} ${count}`);

  it.each([
    ["sorts by count and keeps equal counts in the record's order", { blink: 2, squat: 5, plank: 2 }, ["squat 5", "blink 2", "plank 2"]],
    ["sums deleted items last, even when they are the most", { gone: 5, blink: 4, old: 4, squat: 1 }, ["blink 4", "squat 1", "deleted 9"]],
    ["leaves out counts of 0 or less", { blink: 0, gone: 0, squat: -1, plank: 3 }, ["plank 3"]],
    ["is empty without counts", {}, []],
  ])("%s", (_, counts, expected) => {
    expect(summary(counts)).toEqual(expected);
  });
});
