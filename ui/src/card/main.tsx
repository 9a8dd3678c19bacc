import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/host";
import "../styles.css";
import { documentLanguage } from "../shared/texts";
import { Card } from "./Card";
import { readCardQuery } from "./query";

const query = readCardQuery(location.search);
document.documentElement.lang = documentLanguage(query.language);

// The shell closes a panel window on an Escape that the page leaves alone;
// the card must only close through its answer.
window.addEventListener("keydown", (event) => {
  if (event.key === "Escape") event.preventDefault();
});

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Card query={query} />
  </StrictMode>,
);
