import { useSignals } from "@preact/signals-react/runtime";
import { useLayoutEffect } from "react";
import { received } from "./model";

// Held as the page's scripts first run, so that the panel window does not
// appear showing the defaults (paused, no reminders) before the program's
// state has come.
const release = window.host?.holdReady?.() ?? (() => {});

/**
 * Lets the window show the panel once the first snapshot has been drawn:
 * the layout effect runs after the render that applied it has reached the
 * document.
 */
export function useReadyOnceReceived(): void {
  useSignals();
  const drawn = received.value;
  useLayoutEffect(() => {
    if (drawn) release();
  }, [drawn]);
}
