import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { StartPage } from "./StartPage";
import { exposePageBridge, getCommitHash } from "./shell";
import "./styles.css";

exposePageBridge();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <StartPage loadCommitHash={getCommitHash} />
  </StrictMode>,
);
