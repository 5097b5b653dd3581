// The cards that stand above a job's lines while it waits or runs, and after it failed.
import { useEffect, useId, useState } from "react";
import { useLocale, useT } from "../i18n";
import { writeClipboardText } from "../shell/frameServices";
import { AlertIcon, CheckIcon, CopyIcon, RotateIcon } from "../components/pageIcons";
import { currentStep, elapsedClock, progressBarWidth, stepLabel, stepStates, type StepState } from "./progressSteps";
import type { TranscriptionJob } from "./queueState";
import { useSession } from "./SessionProvider";
import { remainingText, updateTimeLeft, type TimeLeftState } from "./timeLeft";
import { classifyTranscriptionError, errorKindMessages, technicalDetails } from "./transcriptionErrors";
import "./transcriptionCards.css";

/** The current time, refreshed once a second while the component is shown. */
function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** The smoothed time-left estimate of a job, recomputed whenever its progress, stage or transcribing start changes. */
function useTimeLeft(job: TranscriptionJob): TimeLeftState | null {
  const [state, setState] = useState<TimeLeftState | null>(null);
  const { id, progress, stage, transcribingSince } = job;
  useEffect(() => {
    setState((previous) => updateTimeLeft(previous, { id, progress, stage, transcribingSince }, Date.now()));
  }, [id, progress, stage, transcribingSince]);
  return state !== null && state.jobId === id && state.transcribingSince === transcribingSince ? state : null;
}

/** A running or queued job: its stage, progress and time left. */
export function ProcessingCard({ job }: { job: TranscriptionJob }) {
  if (job.status === "queued" && !job.stage) return <WaitingCard />;
  return <RunningCard job={job} />;
}

function WaitingCard() {
  const t = useT();
  const headingId = useId();
  return (
    <section className="processing-card processing-waiting" aria-labelledby={headingId}>
      <h3 id={headingId} className="processing-heading">
        {t("progressHeadingWaiting")}
      </h3>
      <p className="processing-line">{t("progressWaitingInfo")}</p>
    </section>
  );
}

function StopButton({ job }: { job: TranscriptionJob }) {
  const t = useT();
  const { queue } = useSession();
  if (queue.activeId !== job.id) return null;
  return (
    <button type="button" className="processing-stop" disabled={queue.isAborting} onClick={queue.cancelCurrent}>
      {queue.isAborting ? t("progressStopping") : t("progressStop")}
    </button>
  );
}

function ProgressBar({ progress, label, thin = false }: { progress: number; label: string; thin?: boolean }) {
  return (
    <div
      className={thin ? "processing-bar processing-bar-thin" : "processing-bar"}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(progress)}
    >
      <div className="processing-bar-fill" style={{ width: `${progressBarWidth(progress)}%` }} />
    </div>
  );
}

function StepMark({ state }: { state: StepState }) {
  if (state === "done")
    return (
      <span className="processing-step-mark" data-state="done" aria-hidden="true">
        <CheckIcon size={12} strokeWidth={3} />
      </span>
    );
  return <span className="processing-step-mark" data-state={state} aria-hidden="true" />;
}

function RunningCard({ job }: { job: TranscriptionJob }) {
  const t = useT();
  const locale = useLocale();
  const now = useClock();
  const timeLeft = useTimeLeft(job);
  const headingId = useId();

  const elapsed = job.startedAt !== undefined ? t("progressElapsed", { time: elapsedClock(job.startedAt, now) }) : null;
  const estimate = timeLeft?.estimate ?? null;
  const remaining = remainingText(estimate, job.stage, now, locale);
  const steps = stepStates(job.stage, job.diarize);

  if (job.segments.length > 0) {
    // Lines already arrive: a compact bar above the live preview.
    const step = currentStep(job.stage) ?? "save";
    const label = stepLabel(step, "current", job.progress, locale);
    const times = [elapsed, remaining].filter((text): text is string => text !== null).join(" · ");
    return (
      <section className="processing-compact" aria-label={label}>
        <div className="processing-compact-row">
          <span className="processing-pulse" aria-hidden="true" />
          <span className="processing-compact-label">{label}</span>
          {times && <span className="processing-compact-times">{times}</span>}
          <StopButton job={job} />
        </div>
        {currentStep(job.stage) === "transcribe" && <ProgressBar progress={job.progress} label={label} thin />}
        <p className="processing-preview">{t("progressPreview")}</p>
      </section>
    );
  }

  return (
    <section className="processing-card" aria-labelledby={headingId}>
      <div className="processing-head">
        <div>
          <h3 id={headingId} className="processing-heading">
            {t("progressHeading")}
          </h3>
          <p className="processing-line">{t("progressKeepWorking")}</p>
        </div>
        <StopButton job={job} />
      </div>
      <ol className="processing-steps">
        {steps.map(({ step, state }) => {
          const label = stepLabel(step, state, job.progress, locale);
          return (
            <li key={step} className="processing-step" data-state={state} aria-current={state === "current" ? "step" : undefined}>
              <StepMark state={state} />
              <div className="processing-step-body">
                <span className="processing-step-label">{label}</span>
                {state === "current" && step === "transcribe" && <ProgressBar progress={job.progress} label={label} />}
              </div>
            </li>
          );
        })}
      </ol>
      {(elapsed || remaining) && (
        <div className="processing-footer">
          {elapsed && <span>{elapsed}</span>}
          {remaining && <span className={estimate ? "processing-estimate" : undefined}>{remaining}</span>}
        </div>
      )}
    </section>
  );
}

/** A failed job: the error kind's plain-language texts and the copyable technical detail. */
export function TranscriptionErrorCard({ job }: { job: TranscriptionJob }) {
  const t = useT();
  const { queue } = useSession();
  const titleId = useId();
  const detailsId = useId();
  const kind = classifyTranscriptionError(job.errorCode, job.error);
  const texts = errorKindMessages[kind];
  const details = technicalDetails(job.errorCode, job.error);

  // The open and copied flags belong to one job's one failure.
  const failure = `${job.id}\u0000${job.errorCode ?? ""}\u0000${job.error ?? ""}`;
  const [shownFailure, setShownFailure] = useState(failure);
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  if (shownFailure !== failure) {
    setShownFailure(failure);
    setOpen(false);
    setCopied(false);
  }

  const copy = () => {
    writeClipboardText(details).then(
      () => setCopied(true),
      (error) => console.error("could not copy the technical details:", error),
    );
  };

  return (
    <section className="transcription-error-card" role="alert" aria-labelledby={titleId}>
      <div className="error-card-head">
        <AlertIcon size={20} className="error-card-icon" />
        <div>
          <h3 id={titleId} className="error-card-title">
            {t(texts.title)}
          </h3>
          <p className="error-card-body">{t(texts.body)}</p>
        </div>
      </div>
      <div className="error-card-tip">
        <h4 className="error-card-tip-heading">{t("errorCardWhatToTry")}</h4>
        <p>{t(texts.tip)}</p>
      </div>
      <div className="error-card-actions">
        <button type="button" className="error-card-retry" disabled={!job.path} onClick={() => queue.retryJob(job.id)}>
          <RotateIcon size={14} />
          {t("errorCardRetry")}
        </button>
        {details && (
          <button
            type="button"
            className="error-card-toggle"
            aria-expanded={open}
            aria-controls={open ? detailsId : undefined}
            onClick={() => setOpen(!open)}
          >
            {open ? t("errorCardHideDetails") : t("errorCardShowDetails")}
          </button>
        )}
      </div>
      {details && open && (
        <div id={detailsId} className="error-card-details">
          <p className="error-card-hint">{t("errorCardDetailsHint")}</p>
          <div className="error-card-detail-box">
            <pre className="error-card-detail-text">{details}</pre>
            <button type="button" className="error-card-copy" onClick={copy}>
              <CopyIcon size={13} />
              {copied ? t("copied") : t("copy")}
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
