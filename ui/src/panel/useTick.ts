import { useEffect, useReducer } from "react";

/**
 * Redraws the caller every `period` ms while the document is visible and once
 * at each change of visibility. A hidden panel runs no timer at all.
 */
export function useTick(period: number): void {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    let timer: ReturnType<typeof setInterval> | undefined;
    const schedule = () => {
      clearInterval(timer);
      timer = document.hidden ? undefined : setInterval(redraw, period);
    };
    const onVisibilityChange = () => {
      redraw();
      schedule();
    };
    schedule();
    document.addEventListener("visibilitychange", onVisibilityChange);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibilityChange);
    };
  }, [period]);
}
