import { describe, expect, it } from "vitest";
import type { State } from "../shared";
import { applySnapshot, awayMinutes, holdWhenBusy, waiting } from "./model";

const older: State = {
  items: [],
  intervalMinutes: 25,
  language: "zh",
  running: true,
  next: null,
  stats: { daily: {}, total: {} },
};

describe("a snapshot", () => {
  it.each([
    { given: {}, shown: [5, true, null] },
    { given: { awayMinutes: 0, holdWhenBusy: false, waiting: "away" }, shown: [0, false, "away"] },
    { given: { awayMinutes: 10, holdWhenBusy: true, waiting: "busy" }, shown: [10, true, "busy"] },
    { given: { awayMinutes: 7, waiting: null }, shown: [7, true, null] },
  ] as const)("with $given shows away time, waiting while busy and the reason to wait as $shown", ({ given, shown }) => {
    applySnapshot({ ...older, awayMinutes: 3, holdWhenBusy: false, waiting: "busy" });
    applySnapshot({ ...older, ...given });
    expect([awayMinutes.value, holdWhenBusy.value, waiting.value]).toEqual(shown);
  });
});
