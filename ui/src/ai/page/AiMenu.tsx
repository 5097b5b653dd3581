// The AI menu of the transcript page header: the tab switch and the language-model actions on the
// selected job (summary, fine-tuned summary, hearing analysis, participant identification).
import * as Popover from "@radix-ui/react-popover";
import { useState } from "react";
import { useT } from "../../i18n";
import type { TranscriptionJob } from "../../queue/queueState";
import { usePreferences } from "../../settings/preferences";
import { useSummaries } from "../SummariesProvider";
import { isMenuShown, isOffered, menuLabelKey, summaryActionKey } from "./aiPageRules";
import { NotebookPenIcon, PeopleIcon, PencilIcon, SparklesIcon, Spinner } from "../aiIcons";
import { FineTuneSummaryDialog, type SummaryDraft } from "./FineTuneSummaryDialog";
import { StopButton } from "./SummaryTab";
import "./aiPage.css";

export type TranscriptTab = "transcript" | "summary" | "analysis";

export interface AiMenuProps {
  job: TranscriptionJob;
  tab: TranscriptTab;
  onTabChange(tab: TranscriptTab): void;
}

export function AiMenu({ job, tab, onTabChange }: AiMenuProps) {
  const t = useT();
  const summaries = useSummaries();
  const { ai } = usePreferences();
  const [open, setOpen] = useState(false);
  const [fineTuning, setFineTuning] = useState(false);
  const enabled = summaries.enabled;
  const shown = isMenuShown(enabled, job);
  // The fine-tune dialog's working copy, taken from the settings when the menu appears and kept
  // with the user's edits for as long as the menu stays (also across jobs).
  const fromSettings = (): SummaryDraft => ({ preset: ai?.tasks?.summary?.preset ?? "summary", prompt: ai?.tasks?.summary?.prompt ?? "" });
  const [draft, setDraft] = useState<SummaryDraft>(fromSettings);
  const [wasShown, setWasShown] = useState(shown);
  if (shown !== wasShown) {
    setWasShown(shown);
    if (shown) setDraft(fromSettings());
  }

  if (!shown) return null;
  const offered = isOffered(enabled, job);
  const summarizing = summaries.pending[job.projectKey] === true;
  const failed = summaries.errors[job.projectKey] !== undefined;
  const analyzing = summaries.analysisPending[job.projectKey] === true;
  const identifying = summaries.identifyingSpeakers[job.projectKey] === true;
  const label = t(menuLabelKey(offered, job, summarizing, failed));

  const act = (action: () => void) => () => {
    setOpen(false);
    action();
  };
  const tabs: Array<[TranscriptTab, string]> = [["transcript", t("segmentsTab")]];
  if (job.summary) tabs.push(["summary", t("summaryTab")]);
  if (job.analysis) tabs.push(["analysis", t("hearingAnalysisTab")]);

  return (
    <>
      <Popover.Root open={open} onOpenChange={setOpen}>
        <Popover.Trigger className="ai-menu-trigger" aria-label={label} title={label}>
          {summarizing ? <Spinner /> : <NotebookPenIcon size={15} />}
          <span>{label}</span>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content className="ai-menu-popover" align="end" sideOffset={6} aria-label={t("aiSection")}>
            <p className="ai-eyebrow">{t("aiSection")}</p>
            {tabs.length > 1 && (
              <div className="ai-tab-switch" role="group">
                {tabs.map(([id, name]) => (
                  <button key={id} type="button" aria-pressed={tab === id} onClick={act(() => onTabChange(id))}>
                    {name}
                  </button>
                ))}
              </div>
            )}
            {offered && (
              <div className="ai-menu-actions">
                <button type="button" className="ai-menu-item" disabled={summarizing} onClick={act(() => void summaries.summarize(job))}>
                  <SparklesIcon size={15} />
                  {t(summaryActionKey(job, failed))}
                </button>
                <button type="button" className="ai-menu-item" disabled={summarizing} onClick={act(() => setFineTuning(true))}>
                  <PencilIcon size={15} />
                  {t("customizeSummary")}
                </button>
              </div>
            )}
            {failed && <p className="ai-error-text">{t("summaryFailed")}</p>}
            {offered && (
              <button type="button" className="ai-menu-item ai-menu-accent" disabled={analyzing} onClick={act(() => void summaries.analyze(job))}>
                {analyzing ? <Spinner /> : <SparklesIcon size={15} />}
                {t(analyzing ? "analyzingHearing" : job.analysis ? "regenerateHearingAnalysis" : "analyzeHearing")}
              </button>
            )}
            {offered && (
              <div className="ai-menu-row">
                <button type="button" className="ai-menu-item" disabled={identifying} onClick={act(() => void summaries.identifyParticipants(job))}>
                  {identifying ? <Spinner /> : <PeopleIcon size={15} />}
                  {t(identifying ? "identifyingParticipants" : "identifyParticipants")}
                </button>
                {identifying && <StopButton onStop={() => summaries.cancel(job.projectKey, "identify")} />}
              </div>
            )}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <FineTuneSummaryDialog job={job} open={fineTuning} onOpenChange={setFineTuning} draft={draft} onDraftChange={setDraft} />
    </>
  );
}
