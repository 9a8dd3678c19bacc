import { describe, expect, it } from "vitest";
import { firstCharacter, readCardQuery } from "./query";

describe("the card query", () => {
  it("reads all five values with form decoding", () => {
    expect(
      readCardQuery("?color=%23A4CD92&key=blink&lang=en&subtitle=Close+your+eyes%2C+twice&title=%E7%9C%A8%E7%9C%BC"),
    ).toEqual({ key: "blink", title: "眨眼", subtitle: "Close your eyes, twice", color: "#A4CD92", language: "en" });
  });

  it.each([
    ["nothing", "", { key: "", title: "", subtitle: "", color: "var(--accent)", language: "zh" }],
    ["an empty colour", "?color=&title=x", { color: "var(--accent)", title: "x" }],
    ["an empty language", "?lang=", { language: "zh" }],
    ["a language the store never sends", "?lang=EN", { language: "zh" }],
  ])("falls back for %s", (_, search, expected) => {
    expect(readCardQuery(search)).toMatchObject(expected);
  });
});

describe("the first character of a title", () => {
  it.each([
    ["Walk", "W"],
    ["喝水", "喝"],
    ["𠮷野家", "𠮷"],
    ["🧘 Stretch", "🧘"],
    ["", ""],
  ])("of %j is %j", (title, expected) => {
    expect(firstCharacter(title)).toBe(expected);
  });
});
