import { describe, expect, it } from "vitest";
import { cn } from "./cn";

describe("cn", () => {
  it.each([
    ["the later token colour wins", ["text-ink", "text-ink-2"], "text-ink-2"],
    ["a size and a token colour both stay", ["text-sm", "text-ink-3"], "text-sm text-ink-3"],
    ["the later background token wins", ["bg-card hover:bg-hover", "bg-card-solid"], "hover:bg-hover bg-card-solid"],
    ["the later font family wins", ["font-serif", "font-serif-zh"], "font-serif-zh"],
    ["a weight and a family both stay", ["font-semibold", "font-serif-zh"], "font-semibold font-serif-zh"],
    ["ring colour and ring width both stay", ["ring-line", "ring-[0.5px]"], "ring-line ring-[0.5px]"],
    ["the win variant is its own layer", ["rounded-[14px] win:rounded-none", "rounded-lg"], "win:rounded-none rounded-lg"],
  ])("%s", (_, inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });

  it("drops falsy conditional parts", () => {
    expect(cn("tone", false && "opacity-0", undefined, { "scale-95": true })).toBe("tone scale-95");
  });
});
