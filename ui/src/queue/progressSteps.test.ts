import { describe, expect, it } from "vitest";
import {
  currentStep,
  elapsedClock,
  stageLabel,
  stepLabel,
  stepStates,
  type StepState,
  type TranscriptionStage,
} from "./progressSteps";

describe("stageLabel", () => {
  it.each<[TranscriptionStage | undefined, number, string]>([
    [undefined, 0, "Preparing…"],
    ["reading_audio", 12, "Uploading audio…"],
    ["transcribing", 41.5, "Transcribing 42%"],
    ["transcribing", 41.4, "Transcribing 41%"],
    ["finishing", 95, "Saving…"],
    ["done", 100, "Saving…"],
  ])("%s at %s%% reads %j", (stage, progress, label) => {
    expect(stageLabel(stage, progress, "en-US")).toBe(label);
  });

  it("follows the locale", () => {
    expect(stageLabel("transcribing", 7, "es-ES")).toBe("Transcribiendo 7 %");
  });
});

describe("stepStates", () => {
  const states = (stage: TranscriptionStage | undefined, diarize: boolean) =>
    Object.fromEntries(stepStates(stage, diarize).map(({ step, state }) => [step, state]));

  it.each<[TranscriptionStage | undefined, boolean, Record<string, StepState>]>([
    [undefined, false, { engine: "pending", audio: "pending", transcribe: "pending", save: "pending" }],
    ["reading_audio", false, { engine: "done", audio: "current", transcribe: "pending", save: "pending" }],
    [
      "reading_audio",
      true,
      { engine: "done", audio: "current", speakers: "pending", transcribe: "pending", save: "pending" },
    ],
    ["transcribing", true, { engine: "done", audio: "done", speakers: "done", transcribe: "current", save: "pending" }],
    ["finishing", false, { engine: "done", audio: "done", transcribe: "done", save: "current" }],
    ["done", true, { engine: "done", audio: "done", speakers: "done", transcribe: "done", save: "done" }],
  ])("stage %s, diarize %s", (stage, diarize, expected) => {
    expect(states(stage, diarize)).toEqual(expected);
  });

  it("lists the steps in order, the speakers step only when diarizing", () => {
    expect(stepStates(undefined, false).map((s) => s.step)).toEqual(["engine", "audio", "transcribe", "save"]);
    expect(stepStates(undefined, true).map((s) => s.step)).toEqual(["engine", "audio", "speakers", "transcribe", "save"]);
  });

  it("has a current step only while a stage is under way", () => {
    expect([undefined, "reading_audio", "transcribing", "finishing", "done"].map((s) => currentStep(s as TranscriptionStage))).toEqual([
      undefined,
      "audio",
      "transcribe",
      "save",
      undefined,
    ]);
  });
});

describe("stepLabel", () => {
  it("adds the percentage to the transcribing step only while it is current", () => {
    expect(stepLabel("transcribe", "current", 63.6, "en-US")).toBe("Transcribing the hearing — 64%");
    expect(stepLabel("transcribe", "done", 100, "en-US")).toBe("Transcribing the hearing");
    expect(stepLabel("save", "current", 96, "en-US")).toBe("Saving the transcript");
  });
});

describe("elapsedClock", () => {
  const start = 1_700_000_000_000;
  it.each([
    [0, "0:00"],
    [999, "0:00"],
    [5_000, "0:05"],
    [65_400, "1:05"],
    [3_599_999, "59:59"],
    [3_600_000, "1:00:00"],
    [3_725_000, "1:02:05"],
    [36_000_000, "10:00:00"],
    [-2_000, "0:00"],
  ])("%s ms after the start reads %s", (elapsed, text) => {
    expect(elapsedClock(start, start + elapsed)).toBe(text);
  });
});
