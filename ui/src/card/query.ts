import type { Locale } from "../shared/types";

export interface CardQuery {
  key: string;
  title: string;
  subtitle: string;
  /** A CSS colour; the accent stands in when the item brought none. */
  color: string;
  language: Locale;
}

export function readCardQuery(search: string): CardQuery {
  const params = new URLSearchParams(search);
  return {
    key: params.get("key") ?? "",
    title: params.get("title") ?? "",
    subtitle: params.get("subtitle") ?? "",
    color: params.get("color") || "var(--accent)",
    // The native side only ever sends "zh" or "en"; anything else is read as
    // the default so that the buttons never lose their texts.
    language: params.get("lang") === "en" ? "en" : "zh",
  };
}

/** The first character of a title as a whole code point, so a glyph outside the basic plane is not cut in half. */
export function firstCharacter(title: string): string {
  for (const character of title) return character;
  return "";
}
