import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installErrorReporting } from "./bridge";
import "./records/schemas";
import "./theme/index.css";

installErrorReporting(window);

const root = document.getElementById("root");
if (root === null) throw new Error("нет элемента #root");
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
