import { afterAll, describe, expect, it } from "vitest";
import { dateKey, lastDays } from "./dates";

// A zone with daylight saving, set before the dates of the tables are made.
const zone = process.env.TZ;
process.env.TZ = "America/New_York";
afterAll(() => {
  process.env.TZ = zone;
});

describe("date keys and the last seven days", () => {
  it("writes the local calendar date with padded month and day", () => {
    expect(dateKey(new Date(2024, 0, 5, 23, 59))).toBe("2024-01-05");
    expect(dateKey(new Date(2024, 11, 31, 0, 0))).toBe("2024-12-31");
  });

  it.each([
    ["across a leap-year month end", new Date(2024, 2, 3, 12), ["2024-02-26", "2024-02-27", "2024-02-28", "2024-02-29", "2024-03-01", "2024-03-02", "2024-03-03"]],
    ["across a year end", new Date(2025, 0, 2, 8), ["2024-12-27", "2024-12-28", "2024-12-29", "2024-12-30", "2024-12-31", "2025-01-01", "2025-01-02"]],
    ["just after midnight over a 23-hour day", new Date(2024, 2, 12, 0, 30), ["2024-03-06", "2024-03-07", "2024-03-08", "2024-03-09", "2024-03-10", "2024-03-11", "2024-03-12"]],
    ["just before midnight over a 25-hour day", new Date(2024, 10, 5, 23, 30), ["2024-10-30", "2024-10-31", "2024-11-01", "2024-11-02", "2024-11-03", "2024-11-04", "2024-11-05"]],
  ])("counts each calendar day once %s", (_, now, keys) => {
    expect(lastDays(now, 7).map(dateKey)).toEqual(keys);
  });
});
