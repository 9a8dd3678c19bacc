import { effect } from "@preact/signals-react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { documentLanguage } from "../shared";
import "../styles.css";
import "./panel.css";
import { followCaret } from "./caret";
import { Frame } from "./Frame";
import { language, startFromLatest } from "./model";

followCaret();
startFromLatest();

// Screen readers choose their voice by the document's tag, so it follows
// every switch of the interface's language.
effect(() => {
  document.documentElement.lang = documentLanguage(language.value);
});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Frame />
  </StrictMode>,
);
