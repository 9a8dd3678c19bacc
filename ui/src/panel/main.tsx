import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared";
import "../styles.css";

function Frame() {
  return (
    <div className="w-[340px] pt-[7px] win:pt-0">
      <div className="h-[616px] rounded-[14px] bg-panel text-ink inset-ring-[0.5px] inset-ring-panel-line win:rounded-none win:inset-ring-0" />
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Frame />
  </StrictMode>,
);
