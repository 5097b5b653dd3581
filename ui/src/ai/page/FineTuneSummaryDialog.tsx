// The fine-tune dialog: a summary of the job with a prompt changed for this run only. It edits a
// working copy that the AI menu keeps; the stored settings never change here.
import { ModalDialog } from "../../components/ModalDialog";
import { actOnPress } from "../../components/settings/press";
import { useT } from "../../i18n";
import type { TranscriptionJob } from "../../queue/queueState";
import { presetNameKey } from "../../settings/aiPresets";
import { mainPlaceholder, presetsOf, promptHasPlaceholder } from "../settings/aiSectionRules";
import { useSummaries } from "../SummariesProvider";
import { Spinner } from "../aiIcons";
import "../settings/aiSettings.css";

/** The dialog's working preset id ("custom" once typed in) and prompt. */
export interface SummaryDraft {
  preset: string;
  prompt: string;
}

export interface FineTuneSummaryDialogProps {
  job: TranscriptionJob;
  open: boolean;
  onOpenChange(open: boolean): void;
  draft: SummaryDraft;
  onDraftChange(draft: SummaryDraft): void;
}

export function FineTuneSummaryDialog({ job, open, onOpenChange, draft, onDraftChange }: FineTuneSummaryDialogProps) {
  const t = useT();
  const summaries = useSummaries();
  const running = summaries.pending[job.projectKey] === true;
  const placeholderMissing = !promptHasPlaceholder("summary", draft.prompt);

  const run = () => {
    if (running || placeholderMissing) return;
    void summaries.summarize(job, draft.prompt);
    onOpenChange(false);
  };

  return (
    <ModalDialog open={open} onOpenChange={onOpenChange} title={t("customizeSummary")} className="ai-finetune-dialog">
      <div className="ai-chips" role="group" aria-label={t("aiPresets")}>
        {presetsOf("summary").map((preset) => (
          <button
            key={preset.id}
            type="button"
            className="ai-chip"
            aria-pressed={draft.preset === preset.id}
            onClick={() => onDraftChange({ preset: preset.id, prompt: preset.prompt })}
          >
            {t(presetNameKey(preset.id))}
          </button>
        ))}
      </div>
      <textarea
        className="ai-finetune-prompt"
        aria-label={t("llmPrompt")}
        value={draft.prompt}
        spellCheck={false}
        onChange={(event) => onDraftChange({ preset: "custom", prompt: event.target.value })}
      />
      {placeholderMissing && (
        <p className="ai-error-text" role="alert">
          {t("promptMustContainPlaceholder", { placeholder: mainPlaceholder("summary") })}
        </p>
      )}
      <button type="button" className="btn btn-primary ai-finetune-run" disabled={running || placeholderMissing} {...actOnPress(run)}>
        {running && <Spinner />}
        {t(running ? "summarizeLoading" : "summarizeTranscript")}
      </button>
    </ModalDialog>
  );
}
