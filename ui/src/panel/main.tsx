import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared";
import "../styles.css";
import "./panel.css";
import { Frame } from "./Frame";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Frame />
  </StrictMode>,
);
