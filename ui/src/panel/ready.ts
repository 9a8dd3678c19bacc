import { useSignals } from "@preact/signals-react/runtime";
import { useLayoutEffect } from "react";
import { received } from "./model";

// Held as the page's scripts first run, so that the panel window does not
// appear showing the defaults (paused, no reminders) before the program's
// state has come.
const release = window.host?.holdReady?.() ?? (() => {});

// Until then nothing moves from the defaults to the state (data-settling
// stops transitions): the page is not on screen yet, and a transition
// started now would still be running on the first frame.
document.documentElement.dataset.settling = "";

/**
 * Lets the window show the panel once the first snapshot has been drawn:
 * the layout effect runs after the render that applied it has reached the
 * document.
 */
export function useReadyOnceReceived(): void {
  useSignals();
  const drawn = received.value;
  useLayoutEffect(() => {
    if (!drawn) return;
    const root = document.documentElement;
    // Laid out at once, still without transitions, so that none starts
    // when they are allowed again.
    void root.offsetHeight;
    delete root.dataset.settling;
    release();
  }, [drawn]);
}
