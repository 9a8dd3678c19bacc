import type { NewItem } from "../shared";

/** The twelve colours a custom reminder can take; the names read the same in both languages. */
export const palette = [
  { name: "朱", colour: "#D9634C" },
  { name: "杏", colour: "#E8913A" },
  { name: "芥子", colour: "#E0B23A" },
  { name: "若竹", colour: "#7FB069" },
  { name: "青竹", colour: "#3F9A7A" },
  { name: "浅葱", colour: "#3A93B5" },
  { name: "群青", colour: "#4C6AD6" },
  { name: "菫", colour: "#7B5CC7" },
  { name: "牡丹", colour: "#C2559A" },
  { name: "栗", colour: "#9C6B48" },
  { name: "鼠", colour: "#6F7C85" },
  { name: "墨", colour: "#3A3F44" },
] as const;

export const defaultColour = 4;

/** Every palette colour is dark enough to carry the same light glyph. */
export const customFontColour = "rgba(255, 255, 255, 0.92)";

export function newItem(title: string, description: string, colour: number): NewItem {
  return {
    title: title.trim(),
    subtitle: description.trim(),
    backgroundColor: palette[colour].colour,
    fontColor: customFontColour,
  };
}
