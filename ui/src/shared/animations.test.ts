import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { animationFor, animations, play, reset, startOffset } from "./animations";

const catalogue: { key: string }[] = JSON.parse(
  readFileSync(resolve(import.meta.dirname, "../../../src/store/catalogue.json"), "utf8"),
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

  // The water's surface is a row of equal waves that slides sideways and then
  // starts over: only a slide of whole waves starts over where it ended.
  it("slides the hydration wave by a whole wave in each of its loops", () => {
    const svg = new DOMParser().parseFromString(animationFor("hydration")!, "image/svg+xml");
    const slides = [...svg.querySelectorAll('animateTransform[type="translate"]')].filter(
      (slide) => slide.parentElement?.tagName === "path",
    );
    expect(slides).toHaveLength(1);
    const numbers = (text: string) => (text.match(/-?\d*\.?\d+/g) ?? []).map(Number);
    // One wave is a crest ("q", ending its second point) and a trough ("t").
    const [, crest, trough] = slides[0].parentElement!.getAttribute("d")!.match(/q([^qt]*)t([^qtVHz]*)/)!;
    const wave = numbers(crest)[2] + numbers(trough)[0];
    const [from, to] = slides[0].getAttribute("values")!.split(";").map((pair) => numbers(pair)[0]);
    expect(wave).toBeGreaterThan(0);
    expect(Math.abs(to - from) % wave).toBe(0);
    expect(to).not.toBe(from);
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
