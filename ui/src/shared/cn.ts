import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// The stylesheet replaces Tailwind's palette and font families with the page
// tokens; telling tailwind-merge their names keeps e.g. "text-ink-2" (a colour)
// apart from "text-sm" (a size) and lets "font-serif-zh" replace "font-serif".
const twMerge = extendTailwindMerge({
  override: {
    theme: {
      color: [
        "ink",
        "ink-2",
        "ink-3",
        "panel",
        "panel-line",
        "card",
        "card-solid",
        "line",
        "hover",
        "track",
        "accent",
        "on-accent",
        "danger",
      ],
      font: ["sans", "serif", "serif-zh"],
    },
  },
});

/** Joins conditional class names; of two conflicting utilities the later wins. */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
