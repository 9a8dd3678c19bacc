import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { animationFor, animations, play, reset, startOffset } from "./animations";

const catalogue: { key: string }[] = JSON.parse(
  readFileSync(resolve(import.meta.dirname, "../../../src/catalogue.json"), "utf8"),
);

describe("the animation table", () => {
  it("has exactly one picture per built-in exercise", () => {
    expect([...animations.keys()].sort()).toEqual(catalogue.map((item) => item.key).sort());
  });

  it.each(catalogue.map((item) => item.key))("keys the picture of %s by its file name", (key) => {
    expect(animationFor(key)).toMatch(new RegExp(`^<svg[^>]*class="pa pa-${key}"`));
  });

  it.each(["", "custom-abcdefghijklmnopqrstuvwxyz", "constructor", "blink.svg"])("has no picture for %j", (key) => {
    expect(animationFor(key)).toBeUndefined();
  });

  it("takes the still frame of hydration at 2 s and of everything else at 0 s", () => {
    expect(catalogue.map((item) => [item.key, startOffset(item.key)]).filter(([, s]) => s !== 0)).toEqual([
      ["hydration", 2],
    ]);
    expect(startOffset("custom-x")).toBe(0);
  });

  it("leaves a box without a picture alone", () => {
    const box = document.createElement("div");
    box.innerHTML = "<span>W</span>";
    expect(() => {
      reset(box, "blink");
      play(box);
    }).not.toThrow();
  });
});
