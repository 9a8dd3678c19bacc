import { describe, expect, it } from "vitest";
import { minutesLeft, progress } from "./countdown";

const now = Date.parse("2024-06-05T12:00:00Z");
const next = (sinceSeconds: number, atSeconds: number) => ({
  since: new Date(now + sinceSeconds * 1000).toISOString(),
  at: new Date(now + atSeconds * 1000).toISOString(),
});

describe("the countdown", () => {
  it.each([
    ["61 s left", next(-60, 61), 2],
    ["60 s left", next(-60, 60), 1],
    ["1 s left", next(-60, 1), 1],
    ["the end already past", next(-600, -90), 1],
    ["25 minutes left", next(0, 1500), 25],
  ])("shows whole minutes, rounded up and never below 1, with %s", (_, countdown, minutes) => {
    expect(minutesLeft(true, countdown, now)).toBe(minutes);
  });

  it("has no minutes while paused or while a card is on screen", () => {
    expect(minutesLeft(false, next(0, 60), now)).toBeNull();
    expect(minutesLeft(true, null, now)).toBeNull();
  });

  it.each([
    ["paused", false, next(-10, 10), 0],
    ["a card on screen", true, null, 1],
    ["half way", true, next(-600, 600), 0.5],
    ["not yet begun", true, next(30, 90), 0],
    ["past its end", true, next(-90, -30), 1],
    ["an empty countdown", true, next(0, 0), 1],
    ["a countdown with a fraction of nine digits", true, { since: "2024-06-05T11:59:00.000000001Z", at: "2024-06-05T12:01:00.123456789+00:00" }, 0.5],
  ])("runs from 0 to 1 when %s", (_, running, countdown, share) => {
    expect(progress(running, countdown, now)).toBeCloseTo(share, 2);
  });
});
