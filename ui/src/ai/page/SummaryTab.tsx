// The summary tab: the job's summary (streamed while it is made), the questions asked about the
// transcript with their answers, and the box to ask another.
import { useEffect, useRef, type KeyboardEvent } from "react";
import { useT } from "../../i18n";
import type { TranscriptionJob } from "../../queue/queueState";
import { usePreferences } from "../../settings/preferences";
import type { TextSize } from "../../settings/settingsKeys";
import { useSummaries } from "../SummariesProvider";
import { isAskBoxShown } from "./aiPageRules";
import { useDockedAtBottom } from "../../components/bottomControls";
import { CloseIcon } from "../../components/icons";
import { SendIcon, SparklesIcon, Spinner, StopIcon } from "../aiIcons";
import { AiContentNotice, AiSectionHeader } from "./AiSection";
import { Markdown } from "./Markdown";
import "./aiPage.css";

export interface AiTabProps {
  job: TranscriptionJob;
  textSize: TextSize;
}

/** A small stop button for a running request (a model that never answers would hold it for good). */
export function StopButton({ onStop }: { onStop(): void }) {
  const t = useT();
  return (
    <button type="button" className="ai-stop-button" aria-label={t("cancel")} title={t("cancel")} onClick={onStop}>
      <StopIcon size={12} />
    </button>
  );
}

function Caret() {
  return <span className="ai-caret" aria-hidden="true" />;
}

function Summarizing({ onStop }: { onStop(): void }) {
  const t = useT();
  return (
    <p className="ai-status" role="status">
      <Spinner />
      {t("summarizeLoading")}
      <StopButton onStop={onStop} />
    </p>
  );
}

export function SummaryTab({ job, textSize }: AiTabProps) {
  const t = useT();
  const summaries = useSummaries();
  const { textAreaDirection } = usePreferences();
  const column = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  // Toasts stand above the question box.
  const dockedAtBottom = useDockedAtBottom();
  const id = job.projectKey;
  const question = summaries.questions[id] ?? "";
  const setQuestion = (text: string) => summaries.setQuestion(id, text);
  const running = summaries.pending[id] === true;
  const draft = summaries.drafts[id] ?? "";
  const progress = summaries.progress[id];
  // The map step of a summary in parts; after it, the final call shows like a summary in one part.
  const mapping = progress !== undefined && progress.done < progress.total;
  const error = summaries.errors[id];
  const askedQuestion = summaries.asking[id];
  const asking = askedQuestion !== undefined;
  const answerDraft = summaries.answerDrafts[id] ?? "";
  const thread = job.thread ?? [];
  const hasThread = thread.length > 0 || asking;
  const stopSummary = () => summaries.cancel(id, "summary");

  // Keep the newest question and its growing answer in view once the thread changes (the tab
  // opens at its top, with the summary).
  const shown = useRef(false);
  useEffect(() => {
    if (!shown.current) {
      shown.current = true;
      return;
    }
    if (thread.length === 0 && !asking) return;
    const element = column.current;
    element?.scrollTo?.({ top: element.scrollHeight, behavior: "smooth" });
  }, [asking, answerDraft, thread.length]);

  // The question stays in the box until its answer is in, so a failed one can be sent again; it
  // is the project's, so it is still there after a visit to another tab or project.
  const sending = useRef(false);
  const send = async () => {
    if (question.trim() === "" || asking || sending.current) return;
    sending.current = true;
    try {
      await summaries.ask(job, question);
    } finally {
      sending.current = false;
      box.current?.focus();
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
    }
  };

  let body = null;
  if (running && draft !== "") {
    body = (
      <div className="ai-streaming">
        <Markdown text={draft} />
        <Caret />
      </div>
    );
  } else if (job.summary) {
    body = (
      <>
        <Markdown text={job.summary} />
        {running && !mapping && <Summarizing onStop={stopSummary} />}
      </>
    );
  } else if (running) {
    if (!mapping) body = <Summarizing onStop={stopSummary} />;
  } else if (error !== undefined) {
    body = <p className="ai-error-text">{error}</p>;
  }

  return (
    <div ref={column} className={`ai-tab ai-text-${textSize}`} dir={textAreaDirection}>
      <div className="ai-column">
        <AiSectionHeader title={t("aiSummaryTitle")} eyebrow={t("aiAssistedSynthesis")} />
        {(job.summary || draft !== "" || running || hasThread) && <AiContentNotice />}
        {progress && mapping && (
          <div className="ai-progress" role="status">
            <p className="ai-status">
              <Spinner />
              {t("summarizeLoading")}
              {" · "}
              {t("summaryPart", { done: progress.done + 1, total: progress.total })}
              <StopButton onStop={stopSummary} />
            </p>
            <div className="ai-progress-track" aria-hidden="true">
              <div className="ai-progress-fill" style={{ width: `${(progress.done / progress.total) * 100}%` }} />
            </div>
          </div>
        )}
        {body}
        {hasThread && (
          <section className="ai-thread" aria-label={t("aiAnswersTitle")}>
            <hr />
            <AiSectionHeader title={t("aiAnswersTitle")} compact />
            <ol className="ai-thread-list">
              {thread.map((entry, index) => (
                <li key={`${index}:${entry.question}`} className="ai-thread-entry">
                  <div className="ai-question-bubble">
                    <p>{entry.question}</p>
                    <button type="button" className="ai-remove-question" aria-label={t("removeQuestion")} title={t("removeQuestion")} onClick={() => summaries.removeThreadEntry(job, index)}>
                      <CloseIcon size={12} />
                    </button>
                  </div>
                  <p className="ai-eyebrow">{t("aiAnswerLabel")}</p>
                  <Markdown text={entry.answer} />
                </li>
              ))}
              {asking && (
                <li className="ai-thread-entry" aria-busy="true">
                  <div className="ai-question-bubble">
                    <p>{askedQuestion}</p>
                  </div>
                  <p className="ai-eyebrow">{t("aiAnswerLabel")}</p>
                  {answerDraft !== "" ? (
                    <div className="ai-streaming">
                      <Markdown text={answerDraft} />
                      <Caret />
                    </div>
                  ) : (
                    <p className="ai-status">
                      <Spinner />
                      <SparklesIcon size={14} />
                    </p>
                  )}
                </li>
              )}
            </ol>
          </section>
        )}
      </div>
      {isAskBoxShown(summaries.enabled, job) && (
        <div className="ai-ask-dock">
          <form
            ref={dockedAtBottom}
            className="ai-ask-box"
            aria-label={t("askTranscript")}
            onSubmit={(event) => {
              event.preventDefault();
              void send();
            }}
          >
            <textarea
              ref={box}
              rows={1}
              value={question}
              aria-label={t("askTranscript")}
              placeholder={t("askHearingPlaceholder")}
              onChange={(event) => setQuestion(event.target.value)}
              onKeyDown={onKeyDown}
            />
            {asking && <StopButton onStop={() => summaries.cancel(id, "ask")} />}
            <button type="submit" className="ai-send-button" aria-label={t("askSend")} title={t("askSend")} disabled={asking}>
              {asking ? <Spinner /> : <SendIcon size={16} />}
            </button>
          </form>
        </div>
      )}
    </div>
  );
}
