import { describe, expect, it } from "vitest";
import { radioStep } from "./radioKeys";

describe("keys in a radio group", () => {
  it.each([
    ["ArrowRight", 0, 2, 1],
    ["ArrowDown", 0, 2, 1],
    ["ArrowRight", 1, 2, 0],
    ["ArrowLeft", 0, 2, 1],
    ["ArrowUp", 5, 12, 4],
    ["ArrowLeft", 0, 12, 11],
    ["ArrowDown", 11, 12, 0],
    ["Home", 7, 12, 0],
    ["End", 3, 12, 11],
    ["Tab", 3, 12, null],
    [" ", 3, 12, null],
    ["Enter", 0, 2, null],
  ])("%s from option %i of %i leads to %s", (key, index, count, to) => {
    expect(radioStep(key, index, count)).toBe(to);
  });
});
