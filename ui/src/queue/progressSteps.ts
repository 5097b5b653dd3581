// What a running or waiting job shows of its progress: the short stage label of the queue list,
// the ordered processing steps with their states, and the elapsed time.
import { t } from "../i18n";

/** The stages a job passes through, in order; it never moves backwards among them. */
export type TranscriptionStage = "reading_audio" | "transcribing" | "finishing" | "done";

export type ProcessingStep = "engine" | "audio" | "speakers" | "transcribe" | "save";
export type StepState = "pending" | "current" | "done";

/** The short label of a job's stage; the percentage is the job's progress rounded. */
export function stageLabel(stage: TranscriptionStage | undefined, progress: number, locale?: string): string {
  switch (stage) {
    case "reading_audio":
      return t("stageShortReadingAudio", undefined, locale);
    case "transcribing":
      return t("stageShortTranscribing", { percent: Math.round(progress) }, locale);
    case "finishing":
    case "done":
      return t("stageShortSaving", undefined, locale);
    default:
      return t("stageShortPreparing", undefined, locale);
  }
}

/** The steps listed for a job; identifying the participants only when it was asked for. */
export function processingSteps(diarize: boolean | undefined): ProcessingStep[] {
  return diarize ? ["engine", "audio", "speakers", "transcribe", "save"] : ["engine", "audio", "transcribe", "save"];
}

const stageStep: Record<Exclude<TranscriptionStage, "done">, ProcessingStep> = {
  reading_audio: "audio",
  transcribing: "transcribe",
  finishing: "save",
};

/** The step that is under way in a stage; none before the first stage and after the last. */
export function currentStep(stage: TranscriptionStage | undefined): ProcessingStep | undefined {
  return stage && stage !== "done" ? stageStep[stage] : undefined;
}

export interface StepView {
  step: ProcessingStep;
  state: StepState;
}

/** Each listed step with its state: done before the current one, pending after it. */
export function stepStates(stage: TranscriptionStage | undefined, diarize: boolean | undefined): StepView[] {
  const steps = processingSteps(diarize);
  if (!stage) return steps.map((step) => ({ step, state: "pending" }));
  if (stage === "done") return steps.map((step) => ({ step, state: "done" }));
  const current = steps.indexOf(stageStep[stage]);
  return steps.map((step, index) => ({
    step,
    state: index < current ? "done" : index === current ? "current" : "pending",
  }));
}

/** A step's label; the transcribing step, while current, carries the rounded percentage. */
export function stepLabel(step: ProcessingStep, state: StepState, progress: number, locale?: string): string {
  switch (step) {
    case "engine":
      return t("progressStepEngine", undefined, locale);
    case "audio":
      return t("progressStepAudio", undefined, locale);
    case "speakers":
      return t("progressStepSpeakers", undefined, locale);
    case "transcribe":
      return state === "current"
        ? t("progressStepTranscribePercent", { percent: Math.round(progress) }, locale)
        : t("progressStepTranscribe", undefined, locale);
    case "save":
      return t("progressStepSave", undefined, locale);
  }
}

/** Width in percent of a progress bar that must stay visible at its start. */
export function progressBarWidth(progress: number): number {
  return Math.max(2, progress);
}

const twoDigits = (value: number) => String(value).padStart(2, "0");

/** Whole seconds since `startedAt` as m:ss, or h:mm:ss from one hour on. */
export function elapsedClock(startedAt: number, now: number): string {
  const total = Math.max(0, Math.floor((now - startedAt) / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${hours}:${twoDigits(minutes)}:${twoDigits(seconds)}` : `${minutes}:${twoDigits(seconds)}`;
}
