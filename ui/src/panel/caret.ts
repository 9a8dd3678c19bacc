import { host } from "../shared";

/** Sent by the native side each time it places the panel beside the tray icon. */
export const panelPlaced = "panel:placed";

/**
 * Puts the caret where the native side says when it places the panel: on the
 * side of the box that faces the tray icon (`data-caret="bottom"` on the root
 * when the panel stands above the icon), its tip at `x` pixels from the
 * page's left edge (`--caret-x`), so that it points at the icon even where
 * the panel was pushed in from the screen's edge. The root is written in the
 * listener itself rather than through a render, because the event comes just
 * before the window shows: its first frame already has the caret there. A
 * placing handed over with the page is taken before anything is drawn.
 */
export function followCaret(root: HTMLElement = document.documentElement): () => void {
  const place = (payload: unknown) => {
    const placed = payload as { caret?: unknown; x?: unknown } | null;
    root.dataset.caret = placed?.caret === "bottom" ? "bottom" : "top";
    if (typeof placed?.x === "number" && Number.isFinite(placed.x)) {
      root.style.setProperty("--caret-x", `${placed.x}px`);
    } else {
      root.style.removeProperty("--caret-x");
    }
  };
  const latest = host().latest?.(panelPlaced);
  if (latest !== undefined) place(latest);
  return host().on(panelPlaced, place);
}
