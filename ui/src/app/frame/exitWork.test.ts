import { describe, expect, it, vi } from "vitest";
import { createRunningRecording } from "../../home/runningRecording";
import { createOnWriter, createProjectWriters } from "../../projects/projectWriters";
import type { RecordingState } from "../../shell/recordServices";
import { finishWorkBeforeExit } from "./exitWork";

/** A backend that records until it is told to stop, then finishes after the test lets it. */
function recordingBackend(running: RecordingState | null) {
  const state = { running };
  let finish: ((payload: unknown) => void) | null = null;
  const stopped: string[] = [];
  const record = {
    getRecordingState: async () => state.running,
    stopRecord: async () => {
      stopped.push("stop_record");
      // The finishing step (mixing, normalising) answers a little later.
      setTimeout(() => {
        state.running = null;
        finish?.({ path: "/tmp/day/take.wav", name: "take.wav", warning: null });
      }, 10);
    },
    onFinish: (handler: (payload: unknown) => void) => ((finish = handler), () => (finish = null)),
    onError: () => () => {},
    releaseKeepAwake: async () => null,
  };
  return { record, stopped };
}

function work(running: RecordingState | null) {
  const writers = createProjectWriters();
  const backend = recordingBackend(running);
  const created: string[] = [];
  let releaseCopy!: () => void;
  const copying = new Promise<void>((resolve) => (releaseCopy = resolve));
  const recording = createRunningRecording({
    record: backend.record,
    end: {
      preferences: () => ({ projectsPath: null, language: undefined, autoTranscribe: false }),
      // The project of the recording is made on a writer, as in the application; its copy takes a while.
      createProject: (options) =>
        createOnWriter(writers, writers.newKey(), async () => {
          await copying;
          created.push(options.name);
          return { recordPath: "/p/Record-take/transcript.zuvo.json", mediaPath: "/p/Record-take/audio.wav" };
        }),
      notifyTranscriptsChanged: () => {},
      showWarning: () => {},
      showError: () => {},
      messageText: (key) => key,
      now: () => new Date("2026-03-01T10:00:00Z"),
    },
    recordingEnded: () => {},
    log: () => {},
    timing: { stopPollMs: 5, endEventGraceMs: 20 },
  });
  recording.connect();
  return { recording, writers, backend, created, releaseCopy };
}

describe("finishing the work before the process ends", () => {
  it("stops a running recording and waits until it is a project, and for the writes on their way", async () => {
    const w = work({ phase: "recording", startedAt: Date.now() - 5000, devices: [], recordingName: null });
    await vi.waitFor(() => expect(w.recording.view().phase).toBe("recording"));
    let editWritten = false;
    void w.writers.write("job-1", async () => void (editWritten = true));
    const notices: string[] = [];
    const finished = finishWorkBeforeExit(w, (message) => notices.push(message)).then(() => "finished");
    await vi.waitFor(() => expect(w.backend.stopped).toEqual(["stop_record"]));
    // The recording's project is still being made: closing must wait for it.
    expect(await Promise.race([finished, new Promise((resolve) => setTimeout(() => resolve("waiting"), 50))])).toBe("waiting");
    w.releaseCopy();
    expect(await finished).toBe("finished");
    expect(w.created).toEqual(["Record-take"]);
    expect(editWritten).toBe(true);
    expect(notices).toEqual(["Saving your work before closing…"]);
  });

  it("says nothing and waits for nothing when no work is on its way", async () => {
    const w = work(null);
    const notices: string[] = [];
    await finishWorkBeforeExit(w, (message) => notices.push(message));
    expect(w.backend.stopped).toEqual([]);
    expect(notices).toEqual([]);
  });
});
