import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { cn } from "../shared";
import { connect } from "./model";
import { useReadyOnceReceived } from "./ready";
import { AddForm } from "./views/AddForm";
import { Home } from "./views/Home";
import { Settings } from "./views/Settings";
import { Stats } from "./views/Stats";

type View = "main" | "stats" | "settings" | "add";

/**
 * The panel around whichever view is current. The window takes its height
 * from this box, so it is content-sized except where a view is 616 px high.
 * Outside Windows a 7 px strip on the tray icon's side holds the caret; the
 * caret's tip is clipped to it, so that nothing reaches past the window.
 */
export function Frame() {
  const [view, setView] = useState<View>("main");
  const box = useRef<HTMLElement>(null);
  // The view last opened from home, whose opener takes the focus back on the way home.
  const openedFrom = useRef<View | null>(null);
  const open = (next: View) => {
    openedFrom.current = next;
    setView(next);
  };
  const home = () => setView("main");

  // At mount rather than after the first paint: a hidden page does not paint,
  // and the window waits for the state that this asks for.
  useLayoutEffect(connect, []);
  useReadyOnceReceived();

  // A view's controls go with it, and a focus left to the document would send
  // the next Tab back to the top: it moves to the new view's title (the form
  // focuses its own field), and home again to the control that left home.
  useEffect(() => {
    const panel = box.current;
    if (!panel) return;
    if (view === "main") {
      const from = openedFrom.current;
      openedFrom.current = null;
      if (from) panel.querySelector<HTMLElement>(`[data-opens="${from}"]`)?.focus();
    } else if (!panel.contains(document.activeElement)) {
      panel.querySelector<HTMLElement>("h1")?.focus();
    }
  }, [view]);

  // The shell hides the panel when it loses the focus, so it always reopens
  // at home, with the focus at the top as for a panel opened afresh.
  useEffect(() => {
    const leave = () => {
      openedFrom.current = null;
      setView("main");
    };
    const onVisibilityChange = () => {
      if (document.hidden) leave();
    };
    window.addEventListener("blur", leave);
    document.addEventListener("visibilitychange", onVisibilityChange);
    return () => {
      window.removeEventListener("blur", leave);
      document.removeEventListener("visibilitychange", onVisibilityChange);
    };
  }, []);

  // On the home view Escape is left to the shell, which hides the panel.
  useEffect(() => {
    if (view === "main") return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      setView("main");
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [view]);

  return (
    <div className="w-[340px] overflow-hidden pt-[7px] caret-below:pt-0 caret-below:pb-[7px] win:p-0">
      <main
        ref={box}
        className={cn(
          "popover flex flex-col rounded-[14px] bg-panel text-ink inset-ring-[0.5px] inset-ring-panel-line",
          "win:rounded-none win:[box-shadow:none]",
          (view === "main" || view === "stats") && "h-[616px]",
        )}
      >
        {view === "main" && (
          <Home onStats={() => open("stats")} onSettings={() => open("settings")} onAdd={() => open("add")} />
        )}
        {view === "stats" && <Stats onBack={home} />}
        {view === "settings" && <Settings onBack={home} />}
        {view === "add" && <AddForm onClose={home} />}
      </main>
    </div>
  );
}
