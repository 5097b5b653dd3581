// The language-model parts of the transcript page: the AI menu, the summary and analysis tabs and
// the participant suggestions.
import { useEffect, useRef } from "react";
import { useSummaries } from "./SummariesProvider";

export { AiMenu, type AiMenuProps, type TranscriptTab } from "./page/AiMenu";
export { FineTuneSummaryDialog, type FineTuneSummaryDialogProps, type SummaryDraft } from "./page/FineTuneSummaryDialog";
export { SummaryTab, type AiTabProps } from "./page/SummaryTab";
export { AnalysisTab } from "./page/AnalysisTab";
export { AiContentNotice, AiSectionHeader } from "./page/AiSection";
export { ParticipantsBanner } from "./page/ParticipantsBanner";
export { Markdown } from "./page/Markdown";

/** Calls `listener` when a summary or an analysis of a project starts, so the page can show its tab. */
export function useShowTabRequests(listener: (projectKey: string, tab: "summary" | "analysis") => void): void {
  const { showSummary, showAnalysis, clearShowSummary, clearShowAnalysis } = useSummaries();
  const current = useRef(listener);
  current.current = listener;
  useEffect(() => {
    if (showSummary === null) return;
    current.current(showSummary, "summary");
    clearShowSummary();
  }, [showSummary, clearShowSummary]);
  useEffect(() => {
    if (showAnalysis === null) return;
    current.current(showAnalysis, "analysis");
    clearShowAnalysis();
  }, [showAnalysis, clearShowAnalysis]);
}
