import { describe, expect, it } from "vitest";
import { text, texts, todayCountParts, weekdayLetter, weekdayLetters, type TextKey } from "./texts";

describe("the UI texts table", () => {
  it("holds the 35 entries in their fixed order", () => {
    expect(Object.keys(texts)).toEqual([
      "tabStats", "newReminder", "settings", "nextSuffix", "remindingNow", "paused", "pause", "start",
      "todayCount", "delete", "cancel", "add", "titlePlaceholder", "descriptionPlaceholder", "color", "back",
      "reminderInterval", "minuteSuffix", "language", "quitApp", "kpiToday", "kpiWeek", "kpiTotal",
      "tabToday", "tabAll", "deletedItem", "noStatsYet", "skip", "done", "awayIsBreak", "awayOff", "awayMinutes",
      "holdWhenBusy", "away", "waitingNow",
    ]);
  });

  it.each(Object.keys(texts) as TextKey[])("gives %s a non-empty text in both languages with ordinary spaces", (key) => {
    for (const language of ["zh", "en"] as const) {
      expect(text(language, key)).toMatch(/^\S(.*\S)?$/);
      expect(text(language, key)).not.toMatch(/[\u00a0\u2000-\u200b\u3000]/);
    }
  });

  it.each([
    ["zh", "今天 ", " 次"],
    ["en", "", " today"],
  ] as const)("splits the %s count line at its one {n}", (language, head, tail) => {
    expect(texts.todayCount[language].split("{n}")).toHaveLength(2);
    expect(todayCountParts(language)).toEqual({ head, tail });
  });

  it("reads the card buttons in the card's language", () => {
    expect([text("zh", "skip"), text("zh", "done"), text("en", "skip"), text("en", "done")]).toEqual([
      "跳过", "完成", "Skip", "Done",
    ]);
  });
});

describe("weekday letters", () => {
  it("start the week on Sunday in both languages", () => {
    expect(weekdayLetters.zh.join("")).toBe("日一二三四五六");
    expect(weekdayLetters.en.join("")).toBe("SMTWTFS");
  });

  it("follow the local day of the week of a date", () => {
    const wednesday = new Date(2024, 4, 29, 23, 59);
    expect([weekdayLetter("zh", wednesday), weekdayLetter("en", wednesday)]).toEqual(["三", "W"]);
  });
});
