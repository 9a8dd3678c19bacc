import { host } from "../shared";

/** Sent by the native side each time it places the panel beside the tray icon. */
export const panelPlaced = "panel:placed";

/**
 * Puts the caret on the side of the box that faces the tray icon, as the
 * native side says when it places the panel: `data-caret="bottom"` on the
 * root when the panel stands above the icon. The attribute is written in the
 * listener itself rather than through a render, because the event comes just
 * before the window shows: its first frame already has the caret there.
 */
export function followCaretSide(root: HTMLElement = document.documentElement): () => void {
  return host().on(panelPlaced, (payload) => {
    root.dataset.caret = (payload as { caret?: unknown } | null)?.caret === "bottom" ? "bottom" : "top";
  });
}
