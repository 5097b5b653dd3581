import { describe, expect, it } from "vitest";
import type { RecordingState } from "../shell/recordServices";
import { createRunningRecording, type RunningRecordingServices } from "./runningRecording";

const recordingSince = (startedAt: number): RecordingState => ({ phase: "recording", startedAt, devices: [], recordingName: null });

function recordingOver(answers: Array<RecordingState | null>) {
  const logged: string[] = [];
  let ended = 0;
  const services: RunningRecordingServices = {
    record: {
      // The backend's answers in turn; the last one stays.
      getRecordingState: async () => (answers.length > 1 ? answers.shift()! : answers[0]),
      stopRecord: async () => {},
      onFinish: () => () => {},
      onError: () => () => {},
      releaseKeepAwake: async () => null,
    },
    end: {
      preferences: () => ({ projectsPath: null, language: undefined, autoTranscribe: false }),
      createProject: async () => ({ recordPath: "", mediaPath: "" }),
      notifyTranscriptsChanged: () => {},
      showWarning: () => {},
      showError: () => {},
      messageText: (key) => key,
      now: () => new Date(),
    },
    recordingEnded: () => void ended++,
    log: (message) => void logged.push(message),
    timing: { stopPollMs: 2, endEventGraceMs: 10 },
  };
  return { recording: createRunningRecording(services), logged, ended: () => ended };
}

describe("the running recording", () => {
  it("shows what the backend says: a recording with its start, one being finished, none", async () => {
    const { recording } = recordingOver([recordingSince(1000), { ...recordingSince(1000), phase: "finishing" }, null]);
    await recording.sync();
    expect(recording.view()).toEqual({ phase: "recording", startedAt: 1000 });
    await recording.sync();
    expect(recording.view()).toEqual({ phase: "stopping", startedAt: 1000 });
    await recording.sync();
    expect(recording.view()).toEqual({ phase: "idle", startedAt: null });
  });

  it("a stop whose end never arrives still ends once the backend has had no recording for a while", async () => {
    const { recording, logged, ended } = recordingOver([recordingSince(1000), recordingSince(1000), null]);
    await recording.sync();
    await recording.stop();
    expect(recording.view().phase).toBe("idle");
    expect(ended()).toBe(1);
    expect(logged).toEqual(["The recording ended without its event; the page shows none."]);
  });
});
