import { useEffect, useLayoutEffect, useState } from "react";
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
  const home = () => setView("main");

  // At mount rather than after the first paint: a hidden page does not paint,
  // and the window waits for the state that this asks for.
  useLayoutEffect(connect, []);
  useReadyOnceReceived();

  // The shell hides the panel when it loses the focus, so it always reopens at home.
  useEffect(() => {
    const onBlur = () => setView("main");
    const onVisibilityChange = () => {
      if (document.hidden) setView("main");
    };
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibilityChange);
    return () => {
      window.removeEventListener("blur", onBlur);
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
      <div
        className={cn(
          "popover flex flex-col rounded-[14px] bg-panel text-ink inset-ring-[0.5px] inset-ring-panel-line",
          "win:rounded-none win:[box-shadow:none]",
          (view === "main" || view === "stats") && "h-[616px]",
        )}
      >
        {view === "main" && (
          <Home onStats={() => setView("stats")} onSettings={() => setView("settings")} onAdd={() => setView("add")} />
        )}
        {view === "stats" && <Stats onBack={home} />}
        {view === "settings" && <Settings onBack={home} />}
        {view === "add" && <AddForm onClose={home} />}
      </div>
    </div>
  );
}
