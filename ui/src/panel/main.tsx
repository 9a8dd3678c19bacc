import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared";
import "../styles.css";
import "./panel.css";
import { followCaret } from "./caret";
import { Frame } from "./Frame";

followCaret();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Frame />
  </StrictMode>,
);
