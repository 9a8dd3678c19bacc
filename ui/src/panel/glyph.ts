/** The first character as a whole code point, so a glyph outside the basic plane is never cut in half. */
export function firstCharacter(title: string): string {
  for (const character of title) return character;
  return "";
}
