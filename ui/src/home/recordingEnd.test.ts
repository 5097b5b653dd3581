import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { t } from "../i18n";
import { DOCUMENTS_FOLDER, MemoryFileSystem } from "../projects/memoryFileSystem";
import type { TranscriptProject } from "../projects/projectFormat";
import { createProjectStore } from "../projects/projectStore";
import type { TakenRecording, TakeStanding } from "../shell/recordServices";
import {
  handleRecordError,
  recordErrorText,
  recordingProjectName,
  saveFinishedRecording,
  type RecordingEndPreferences,
  type RecordingProjectDeps,
} from "./recordingEnd";
import { memoryTakeNotes, type TakeNotes } from "./recordingHandover";

beforeAll(() => vi.stubEnv("TZ", "UTC"));
afterAll(() => vi.unstubAllEnvs());

const NOW = new Date("2026-03-01T10:00:05.000Z");
const PROJECTS = `${DOCUMENTS_FOLDER}/Zuvo`;
const FOLDER = `${PROJECTS}/Record-2026-03-01 10-00-00-20260301-100005`;
const SOURCE = "/tmp/lexora/2026-03-01 10-00-00.wav";

describe("recordingProjectName", () => {
  it.each([
    ["2026-03-01 10-00-00.wav", "Record-2026-03-01 10-00-00"],
    ["take.WAV", "Record-take"],
    ["take.opic", "Record-take"],
    ["notes.txt", "Record-notes.txt"],
    ["archive.tar.mp3", "Record-archive.tar"],
    [".wav", "Record-.wav"],
    ["take", "Record-take"],
  ])("%s gives %s", (name, projectName) => expect(recordingProjectName(name)).toBe(projectName));
});

describe("reading the end events", () => {
  it.each([
    ["Recording stopped without any captured audio", "Recording stopped without any captured audio"],
    [{ message: "Recording stopped without any captured audio" }, "Recording stopped without any captured audio"],
    [{ message: 42 }, null],
    [{}, null],
    [null, null],
    ["", null],
  ])("record_error %o reads as %o", (payload, expected) => expect(recordErrorText(payload)).toBe(expected));
});

describe("a recording ends", () => {
  let fs: MemoryFileSystem;
  let steps: string[];
  let hydrated: Array<{ project: TranscriptProject; recordPath: string; mediaPath: string; source: string }>;
  let preferences: RecordingEndPreferences;
  let jobId: string | null;
  /** Why the backend refuses the project's copy; null takes it. */
  let refusal: string | null;
  let giveBackFails: boolean;
  /** The recording's own file, which the project's copy must match. */
  let recordingFile: string;
  /** How the backend decided the take; null while undecided. */
  let decided: TakeStanding | null;
  /** Set once the backend cannot be reached any more. */
  let unreachable: boolean;
  let notes: TakeNotes;

  beforeEach(() => {
    refusal = null;
    recordingFile = SOURCE;
    giveBackFails = false;
    decided = null;
    unreachable = false;
    notes = memoryTakeNotes();
    fs = new MemoryFileSystem();
    steps = [];
    hydrated = [];
    preferences = { projectsPath: null, language: "es-ES", autoTranscribe: false };
    jobId = "job-1";
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });

  const deps = (): RecordingProjectDeps & { endRecording(): void; openErrorDialog(log: string): void } => {
    const store = createProjectStore({ files: fs, now: () => NOW });
    return {
      preferences: () => preferences,
      endRecording: () => steps.push("end recording"),
      createProject: (options) => store.createProject(options),
      removeProject: async (recordPath) => {
        steps.push(`remove project ${recordPath}`);
        return store.deleteProject(recordPath);
      },
      // As the backend: the copy must be on disk and hold what the recording holds.
      recordingSaved: async (id, _take, audioPath) => {
        if (refusal !== null) throw refusal;
        if (fs.fileText(audioPath) !== fs.fileText(recordingFile)) throw "the copy differs from the recording";
        steps.push(`saved ${id} ${audioPath}`);
        decided = { state: "saved", audioPath };
        return null;
      },
      returnFinishedRecording: async (id) => {
        if (giveBackFails) {
          unreachable = true;
          throw "bridge: cannot reach the application";
        }
        steps.push(`returned ${id}`);
        decided = { state: "givenBack", audioPath: null };
        return null;
      },
      getRecordingTake: async () => {
        if (unreachable) throw "bridge: cannot reach the application";
        return decided ?? { state: "undecided", audioPath: null };
      },
      takeNotes: notes,
      hydrate: (project, recordPath, mediaPath, source) => {
        hydrated.push({ project, recordPath, mediaPath, source });
        steps.push("hydrate");
        return jobId;
      },
      transcribeJob: (id) => steps.push(`transcribe ${id}`),
      notifyTranscriptsChanged: () => steps.push("transcripts changed"),
      showWarning: (description) => steps.push(`warning: ${description}`),
      showNotice: (title) => steps.push(`notice: ${title}`),
      showError: (description) => steps.push(`error toast: ${description}`),
      openErrorDialog: (log) => steps.push(`error dialog: ${log}`),
      messageText: (key, params) => t(key, params, "en-US"),
      now: () => NOW,
      log: (message) => steps.push(`log: ${message}`),
    };
  };
  const finished = (extra: Partial<TakenRecording> = {}): TakenRecording => ({
    id: "rec-1",
    take: "take-1",
    path: "/tmp/lexora/2026-03-01 10-00-00.wav",
    name: "2026-03-01 10-00-00.wav",
    warning: null,
    startedAt: 0,
    recordingName: null,
    recovered: false,
    ...extra,
  });

  it("saves the recording as a project, hands it to the backend with its copy and adds it to the queue as a finished job", async () => {
    fs.addFile(SOURCE, "RIFF");
    expect(await saveFinishedRecording(finished(), deps())).toBe(true);

    expect(steps).toEqual([`saved rec-1 ${FOLDER}/audio.wav`, "hydrate", "transcripts changed"]);
    // The recording's file is the backend's to remove, once it has checked the copy.
    expect(fs.fileText(SOURCE)).toBe("RIFF");
    expect(hydrated).toEqual([
      {
        project: {
          version: 1,
          name: "Record-2026-03-01 10-00-00",
          sourcePath: `${FOLDER}/audio.wav`,
          createdAt: "2026-03-01T10:00:05.000Z",
          language: "es-ES",
          modelPath: "elevenlabs:scribe_v2",
          segments: [],
        },
        recordPath: `${FOLDER}/transcript.zuvo.json`,
        mediaPath: `${FOLDER}/audio.wav`,
        source: "record",
      },
    ]);
  });

  it.each([
    { name: "auto-transcribe on", autoTranscribe: true, jobId: "job-1", recovered: false, last: "transcribe job-1" },
    { name: "auto-transcribe off", autoTranscribe: false, jobId: "job-1", recovered: false, last: "transcripts changed" },
    { name: "auto-transcribe on but no job came back", autoTranscribe: true, jobId: null, recovered: false, last: "transcripts changed" },
    { name: "auto-transcribe on, a recovered recording", autoTranscribe: true, jobId: "job-1", recovered: true, last: "transcripts changed" },
  ])("$name", async ({ autoTranscribe, jobId: answered, recovered, last }) => {
    fs.addFile("/tmp/lexora/2026-03-01 10-00-00.wav", "RIFF");
    preferences = { ...preferences, autoTranscribe };
    jobId = answered;
    await saveFinishedRecording(finished({ recovered }), deps());
    expect(steps.at(-1)).toBe(last);
  });

  it("names a recovered recording in a notice once it is a project", async () => {
    fs.addFile("/tmp/lexora/2026-03-01 10-00-00.wav", "RIFF");
    await saveFinishedRecording(finished({ recovered: true }), deps());
    expect(steps).toEqual([
      `saved rec-1 ${FOLDER}/audio.wav`,
      "notice: Recovered a recording from an interrupted session: Record-2026-03-01 10-00-00",
      "hydrate",
      "transcripts changed",
    ]);
  });

  it("counts the project as made when the queue cannot take it, so the recording is not made twice", async () => {
    fs.addFile("/tmp/lexora/2026-03-01 10-00-00.wav", "RIFF");
    const failingQueue = { ...deps(), hydrate: () => Promise.reject(new Error("queue gone")) };
    expect(await saveFinishedRecording(finished(), failingQueue)).toBe(true);
    expect(fs.has(`${FOLDER}/audio.wav`)).toBe(true);
  });

  it("shows a recovered recording's warning and still saves it", async () => {
    fs.addFile("/tmp/lexora/2026-03-01 10-00-00.wav", "RIFF");
    await saveFinishedRecording(finished({ warning: "normalising failed" }), deps());
    expect(steps).toEqual(["warning: normalising failed", `saved rec-1 ${FOLDER}/audio.wav`, "hydrate", "transcripts changed"]);
  });

  it("names the project after the recording's name, whatever its file is called", async () => {
    const path = "/tmp/lexora/capture-1.raw.wav";
    fs.addFile(path, "RIFF raw");
    recordingFile = path;
    await saveFinishedRecording(finished({ path }), deps());
    expect(steps[0]).toBe(`saved rec-1 ${FOLDER}/audio.wav`);
    expect(hydrated[0].project.name).toBe("Record-2026-03-01 10-00-00");
    expect(fs.fileText(path)).toBe("RIFF raw");
  });

  it("a recording that cannot be saved stays where it is, is named in the error toast, goes back to the backend and makes no job", async () => {
    fs.addFile("/tmp/lexora/2026-03-01 10-00-00.wav", "RIFF");
    fs.failOn("copyFile", "/tmp/lexora/2026-03-01 10-00-00.wav");
    preferences = { ...preferences, autoTranscribe: true };
    expect(await saveFinishedRecording(finished(), deps())).toBe(false);
    const text = `Failed to save recording project; the recording remains at /tmp/lexora/2026-03-01 10-00-00.wav. Could not save the project in ${PROJECTS}: copyFile \`/tmp/lexora/2026-03-01 10-00-00.wav\`: injected failure`;
    expect(steps).toEqual([`log: ${text}`, `error toast: ${text}`, "returned rec-1"]);
    expect(fs.fileText("/tmp/lexora/2026-03-01 10-00-00.wav")).toBe("RIFF");
    expect(hydrated).toEqual([]);
  });

  it.each([
    {
      name: "given back, the project made for it goes",
      giveBackFails: false,
      after: ["returned rec-1", `remove project ${FOLDER}/transcript.zuvo.json`],
      projectStays: false,
    },
    {
      name: "when it cannot be given back, the project stays: it may hold the only audio",
      giveBackFails: true,
      after: ["log: Could not ask the backend where a taken recording stands:", "log: The project of a recording not given back stays:"],
      projectStays: true,
    },
  ])("a copy the backend refuses is not a saved recording; $name", async ({ giveBackFails: failing, after, projectStays }) => {
    fs.addFile(SOURCE, "RIFF");
    refusal = "The project's copy of the recording lasts 3.0 s of its 7.2 s";
    giveBackFails = failing;
    preferences = { ...preferences, autoTranscribe: true };
    expect(await saveFinishedRecording(finished({ recovered: true }), deps())).toBe(false);
    const text = `Failed to save recording project; the recording remains at ${SOURCE}. The project's copy of the recording lasts 3.0 s of its 7.2 s`;
    expect(steps).toEqual([`log: ${text}`, `error toast: ${text}`, ...after]);
    expect(fs.has(`${FOLDER}/transcript.zuvo.json`)).toBe(projectStays);
    expect(fs.fileText(SOURCE)).toBe("RIFF");
    expect(hydrated).toEqual([]);
  });

  it.each([
    [{ message: "Recording stopped without any captured audio" }, "Recording stopped without any captured audio"],
    ["device vanished", "device vanished"],
    [{ code: 3 }, "Error"],
  ])("record_error %o ends the recording and reports %s", (payload, text) => {
    handleRecordError(payload, deps());
    expect(steps).toEqual(["end recording", `error toast: ${text}`, `error dialog: ${text}`]);
  });
});
