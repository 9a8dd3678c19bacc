import type { KeyboardEvent } from "react";

/**
 * Where a key moves the choice within a radio group of `count` options, the
 * current one at `index`: arrows step and wrap around, Home and End jump to
 * the ends; null for every other key.
 */
export function radioStep(key: string, index: number, count: number): number | null {
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return (index + 1) % count;
    case "ArrowLeft":
    case "ArrowUp":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

/**
 * The key handler of one radio button: the group is a single Tab stop, so the
 * arrows both choose and carry the focus to the chosen option, which is the
 * button's sibling at the same position.
 */
export function radioKeyHandler(index: number, count: number, choose: (index: number) => void) {
  return (event: KeyboardEvent<HTMLElement>) => {
    const to = radioStep(event.key, index, count);
    if (to === null || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    choose(to);
    (event.currentTarget.parentElement?.children[to] as HTMLElement | undefined)?.focus();
  };
}
