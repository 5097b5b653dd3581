import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DOCUMENTS_FOLDER, MemoryFileSystem } from "../projects/memoryFileSystem";
import { createProjectWriters, deleteOnWriter } from "../projects/projectWriters";
import { createProjectStore, type ProjectStore } from "../projects/projectStore";
import type { Segment } from "../projects/projectFormat";
import { createQueueRunner, type QueueRunner, type QueueServices, type TranscribeRequest } from "./queueRunner";
import type { JsonValue } from "../settings/json";
import { repairSetting, type SettingKey } from "../settings/settingsKeys";
import { unexportedJobs, type JobExportResult, type QueueItem, type TranscribeEvent } from "./queueState";

const PROJECTS = `${DOCUMENTS_FOLDER}/Zuvo`;
const segment = (text: string): Segment => ({ start: 0, stop: 150, text });

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

/** Calls of one kind that the test answers one by one, in order. */
class Calls<A, R> {
  private readonly waiting: Array<(call: { args: A; answer: Deferred<R> }) => void> = [];
  private readonly unclaimed: Array<{ args: A; answer: Deferred<R> }> = [];
  readonly all: A[] = [];
  call(args: A): Promise<R> {
    const answer = deferred<R>();
    this.all.push(args);
    const entry = { args, answer };
    const waiter = this.waiting.shift();
    if (waiter) waiter(entry);
    else this.unclaimed.push(entry);
    return answer.promise;
  }
  /** The next call, once it is made. */
  next(): Promise<{ args: A; answer: Deferred<R> }> {
    const entry = this.unclaimed.shift();
    if (entry) return Promise.resolve(entry);
    return new Promise((resolve) => this.waiting.push(resolve));
  }
}

interface Harness {
  runner: QueueRunner;
  fs: MemoryFileSystem;
  store: ProjectStore;
  transcribe: Calls<TranscribeRequest, { segments: Segment[] }>;
  consent: Calls<number, boolean>;
  settings: Map<string, unknown>;
  errors: string[];
  events: Array<[string, Record<string, unknown>]>;
  keepAwake: string[];
  changed: { count: number };
  aborts: { count: number };
  emit(event: TranscribeEvent): void;
  finishedRuns: Array<{ finished: number; total: number }>;
  services: QueueServices;
}

function harness(extra: Partial<QueueServices> = {}): Harness {
  const fs = new MemoryFileSystem();
  const store = createProjectStore({ files: fs, now: () => new Date("2025-03-04T09:15:00.000Z"), projectsPath: () => null });
  const transcribe = new Calls<TranscribeRequest, { segments: Segment[] }>();
  const consent = new Calls<number, boolean>();
  const settings = new Map<string, unknown>();
  const h = { fs, store, transcribe, consent, settings, errors: [] as string[], events: [] as Array<[string, Record<string, unknown>]>, keepAwake: [] as string[], changed: { count: 0 }, aborts: { count: 0 }, finishedRuns: [] as Array<{ finished: number; total: number }> } as Harness;
  let handler: (event: TranscribeEvent) => void = () => {};
  let clock = 1_000_000;
  h.emit = (event) => handler(event);
  h.services = {
    transcribe: (request) => transcribe.call(request),
    abortTranscribe: () => void h.aborts.count++,
    listenTranscribeEvents: (listener) => {
      handler = listener;
      return () => (handler = () => {});
    },
    keepAwakeStart: async () => void h.keepAwake.push("start"),
    keepAwakeStop: async () => void h.keepAwake.push("stop"),
    askConsent: (count) => consent.call(count),
    projects: store,
    writers: createProjectWriters(),
    // As the page's typed reader reads the settings file.
    setting: (key) => repairSetting(key, settings.get(key) as JsonValue | undefined),
    now: () => (clock += 1000),
    monotonic: () => clock,
    transcriptsChanged: () => void h.changed.count++,
    showError: (message) => void h.errors.push(message),
    track: (name, props) => void h.events.push([name, props]),
    runFinished: (end) => void h.finishedRuns.push({ finished: end.finished, total: end.total }),
    log: () => {},
    ...extra,
  };
  h.runner = createQueueRunner(h.services);
  h.runner.connect();
  return h;
}

const media = (h: Harness, ...names: string[]): QueueItem[] =>
  names.map((name) => {
    h.fs.addFile(`/media/${name}`, `audio of ${name}`);
    return { name, path: `/media/${name}` };
  });
/**
 * Runs one job to its end while its project's creation waits (as a long media copy does) until the
 * answered gate is opened.
 */
async function finishedWhileCreating(h: Harness, segments: Segment[]): Promise<Deferred<void>> {
  const gate = deferred<void>();
  const createProject = h.store.createProject.bind(h.store);
  h.services.projects = { ...h.store, createProject: async (options) => (await gate.promise, createProject(options)) };
  h.runner.enqueue(media(h, "a.mp3"));
  (await h.consent.next()).answer.resolve(true);
  (await h.transcribe.next()).answer.resolve({ segments });
  await h.runner.start();
  return gate;
}
const statuses = (h: Harness) => h.runner.state().jobs.map((job) => job.status);
const job = (h: Harness, id: string) => h.runner.state().jobs.find((j) => j.id === id)!;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("consent", () => {
  it("is asked once for the whole run; a file added meanwhile waits for a run and a request of its own", async () => {
    const h = harness();
    h.runner.enqueue(media(h, "a.mp3", "b.mp3", "c.mp3"));
    const ask = await h.consent.next();
    expect(ask.args).toBe(3);
    ask.answer.resolve(true);
    expect(h.runner.state().batch).toMatchObject({ total: 3, done: 0 });
    const first = await h.transcribe.next();
    h.runner.enqueue(media(h, "late.wav"));
    first.answer.resolve({ segments: [segment("one")] });
    const second = await h.transcribe.next();
    expect(h.runner.state().batch).toMatchObject({ total: 3, done: 1 });
    second.answer.resolve({ segments: [] });
    (await h.transcribe.next()).answer.resolve({ segments: [] });
    const again = await h.consent.next();
    expect(again.args).toBe(1);
    expect(h.consent.all).toEqual([3, 1]);
    expect(h.runner.state().batch).toBeNull();
    expect(h.runner.state().batchSummary).toMatchObject({ total: 3, transcribed: 3 });
    again.answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [] });
    await h.runner.start();
    expect(h.transcribe.all.map((r) => r.path)).toEqual(["/media/a.mp3", "/media/b.mp3", "/media/c.mp3", "/media/late.wav"]);
    expect(statuses(h)).toEqual(["done", "done", "done", "done"]);
    expect(h.finishedRuns).toEqual([{ finished: 3, total: 3 }, { finished: 1, total: 1 }]);
  });

  it("refused, uploads nothing, cancels the run's jobs, keeps their files and releases keep-awake", async () => {
    const h = harness();
    h.runner.enqueue(media(h, "a.mp3", "b.mp3"));
    (await h.consent.next()).answer.resolve(false);
    await h.runner.start();
    expect(h.transcribe.all).toEqual([]);
    expect(statuses(h)).toEqual(["cancelled", "cancelled"]);
    expect(h.fs.has("/media/a.mp3") && h.fs.has("/media/b.mp3")).toBe(true);
    expect(h.keepAwake).toEqual(["start", "stop"]);
    expect(h.events).toEqual([]);
    expect(h.finishedRuns).toEqual([]);
    expect(h.runner.state()).toMatchObject({ running: false, activeId: null });
  });

  it("a file queued while the request is open is asked for in the next run", async () => {
    const h = harness();
    h.runner.enqueue(media(h, "a.mp3"));
    const ask = await h.consent.next();
    h.runner.enqueue(media(h, "b.mp3"));
    ask.answer.resolve(false);
    const next = await h.consent.next();
    expect(next.args).toBe(1);
    next.answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [] });
    await h.runner.start();
    expect(statuses(h)).toEqual(["cancelled", "done"]);
  });
});

describe("enqueue", () => {
  it.each<[string, QueueItem[], number, string[]]>([
    ["only paths without a media extension", [{ name: "notes.txt", path: "/m/notes.txt" }, { name: "folder", path: "/m/folder" }], 0, ["Supports audio and video files"]],
    ["nothing at all", [], 0, []],
    ["media among other paths", [{ name: "notes.txt", path: "/m/notes.txt" }, { name: "a.mp3", path: "/m/a.mp3" }], 1, []],
  ])("%s adds %d jobs", (_name, items, added, toasts) => {
    const h = harness();
    expect(h.runner.enqueue(items)).toBe(added);
    expect(h.errors).toEqual(toasts);
    expect(h.runner.state().running).toBe(added > 0);
  });
});

describe("the run", () => {
  it("sends each job with the run's language and speaker setting and follows only the active job's events", async () => {
    const h = harness();
    h.settings.set("transcription.recognizeSpeakers", true);
    h.settings.set("transcription.modelOptions", { lang: "es-ES" });
    h.runner.enqueue(media(h, "a.mp3", "b.mp3"));
    (await h.consent.next()).answer.resolve(true);
    const call = await h.transcribe.next();
    expect(call.args).toEqual({ path: "/media/a.mp3", lang: "es-ES", diarize: true });
    h.emit({ kind: "progress", value: 130 });
    h.emit({ kind: "progress", value: 35 });
    h.emit({ kind: "segment", segment: segment("live") });
    h.emit({ kind: "stage", stage: "reading_audio" });
    expect(job(h, "job-1")).toMatchObject({ status: "running", progress: 35, stage: "transcribing", segments: [segment("live")] });
    expect(job(h, "job-2")).toMatchObject({ status: "queued", progress: 0, segments: [] });
    call.answer.resolve({ segments: [segment("final")] });
    const second = await h.transcribe.next();
    expect(job(h, "job-1")).toMatchObject({ status: "done", progress: 100, stage: "done", segments: [segment("final")] });
    second.answer.resolve({ segments: [] });
    await h.runner.start();
    h.emit({ kind: "progress", value: 50 });
    expect(job(h, "job-2").progress).toBe(100);
  });

  it("reads the language for every file: a language chosen during a batch applies from the next file on", async () => {
    const h = harness();
    h.settings.set("transcription.modelOptions", { lang: "es-ES" });
    h.runner.enqueue(media(h, "a.mp3", "b.mp3", "c.mp3"));
    (await h.consent.next()).answer.resolve(true);
    const first = await h.transcribe.next();
    h.settings.set("transcription.modelOptions", {});
    first.answer.resolve({ segments: [segment("hello")] });
    const second = await h.transcribe.next();
    h.settings.set("transcription.modelOptions", { lang: "es-ES" });
    second.answer.resolve({ segments: [segment("bonjour")] });
    (await h.transcribe.next()).answer.resolve({ segments: [segment("hola")] });
    await h.runner.start();
    await h.runner.writesSettled();
    expect(h.transcribe.all.map((request) => request.lang)).toEqual(["es-ES", "es-US", "es-ES"]);
    // Each project records the language its transcript was asked in.
    const languages = ["job-1", "job-2", "job-3"].map((id) => JSON.parse(h.fs.fileText(job(h, id).savedPath!)!).language);
    expect(languages).toEqual(["es-ES", "es-US", "es-ES"]);
  });

  it("cancelling the current job of three leaves the next two to run; cancel-all stops the rest for good", async () => {
    const h = harness();
    h.runner.enqueue(media(h, "a.mp3", "b.mp3", "c.mp3"));
    (await h.consent.next()).answer.resolve(true);
    const first = await h.transcribe.next();
    h.runner.cancelCurrent();
    expect(h.runner.state().isAborting).toBe(true);
    first.answer.resolve({ segments: [] });
    const second = await h.transcribe.next();
    expect(statuses(h)).toEqual(["cancelled", "running", "queued"]);
    expect(h.runner.state().isAborting).toBe(false);
    h.runner.cancelAll();
    second.answer.reject({ code: "internal_error", message: "aborted" });
    await h.runner.start();
    expect(statuses(h)).toEqual(["cancelled", "cancelled", "cancelled"]);
    expect(h.aborts.count).toBe(2);
    expect(h.transcribe.all).toHaveLength(2);
    expect(h.consent.all).toEqual([3]);
    expect(h.errors).toEqual([]);
    expect(h.events.filter(([name]) => name === "transcribe_cancelled")).toHaveLength(2);
    expect(h.keepAwake).toEqual(["start", "stop"]);
  });

  it("a file dropped after cancel-all, while the cancelled job winds down, gets a run of its own", async () => {
    const h = harness();
    h.runner.enqueue(media(h, "a.mp3", "b.mp3"));
    (await h.consent.next()).answer.resolve(true);
    const first = await h.transcribe.next();
    h.runner.cancelAll();
    h.runner.enqueue(media(h, "c.mp3"));
    first.answer.resolve({ segments: [] });
    const ask = await h.consent.next();
    expect(ask.args).toBe(1);
    ask.answer.resolve(true);
    const call = await h.transcribe.next();
    expect(call.args.path).toBe("/media/c.mp3");
    call.answer.resolve({ segments: [] });
    await h.runner.start();
    expect(statuses(h)).toEqual(["cancelled", "cancelled", "done"]);
  });

  it.each<[string, string, string[], number]>([
    ["cloud_unavailable", "stops the batch", ["done", "error", "error", "error", "error"], 2],
    ["cloud_network", "stops the batch", ["done", "error", "error", "error", "error"], 2],
    ["cloud_rate_limit", "affects only its job", ["done", "error", "done", "done", "done"], 1],
    ["invalid_audio", "affects only its job", ["done", "error", "done", "done", "done"], 1],
  ])("a %s failure of the second of five %s", async (code, _what, expected, toasts) => {
    const h = harness();
    h.runner.enqueue(media(h, "1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"));
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [segment("kept")] });
    (await h.transcribe.next()).answer.reject({ code, message: "service said no" });
    const run = h.runner.start();
    for (let rest = expected.filter((s) => s === "done").length - 1; rest > 0; rest--) (await h.transcribe.next()).answer.resolve({ segments: [] });
    await run;
    await h.runner.writesSettled();
    expect(statuses(h)).toEqual(expected);
    expect(job(h, "job-2")).toMatchObject({ error: "service said no", errorCode: code, progress: 0 });
    expect(job(h, "job-2").stage).toBeUndefined();
    expect(h.errors).toHaveLength(toasts);
    if (toasts === 2) expect(h.errors[1]).toBe("The transcription service is unavailable. Stopping batch.");
    // Nothing of the user's is lost: every source file is still there and the first transcript was saved.
    for (const name of ["2.mp3", "3.mp3", "4.mp3", "5.mp3"]) expect(h.fs.has(`/media/${name}`)).toBe(true);
    expect(job(h, "job-1").savedPath).toMatch(/^\/home\/user\/Documents\/Zuvo\/File-1-/);
    expect(h.events.find(([name]) => name === "transcribe_failed")?.[1]).toMatchObject({ source: "main", error_kind: code === "invalid_audio" ? "user" : "internal", file_ext: "mp3" });
  });

  it("a consent request that fails counts as a refusal and still ends the run cleanly", async () => {
    const h = harness({ askConsent: () => Promise.reject(new Error("dialog gone")) });
    h.runner.enqueue(media(h, "a.mp3"));
    await h.runner.start();
    expect(statuses(h)).toEqual(["cancelled"]);
    expect(h.runner.state().running).toBe(false);
    expect(h.keepAwake).toEqual(["start", "stop"]);
  });

  it("a failure without a code fails only its job; retrying it runs it again with a new consent request", async () => {
    const h = harness();
    h.runner.enqueue(media(h, "a.mp3"));
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.reject("network down");
    await h.runner.start();
    expect(job(h, "job-1")).toMatchObject({ status: "error", error: "network down" });
    h.runner.retryJob("job-1");
    expect(job(h, "job-1").status).toBe("queued");
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [segment("ok")] });
    await h.runner.start();
    expect(job(h, "job-1")).toMatchObject({ status: "done", segments: [segment("ok")] });
    expect(job(h, "job-1").error).toBeUndefined();
  });

  it("a job whose start throws ends failed with its error shown, and the next job still runs", async () => {
    let broken = true;
    const h = harness({
      setting: ((key: SettingKey) => {
        if (key === "transcription.modelOptions" && broken) {
          broken = false;
          throw new Error("settings unreadable");
        }
        return repairSetting(key, undefined);
      }) as QueueServices["setting"],
    });
    h.runner.enqueue(media(h, "a.mp3", "b.mp3"));
    (await h.consent.next()).answer.resolve(true);
    const second = await h.transcribe.next();
    expect(second.args.path).toBe("/media/b.mp3");
    expect(job(h, "job-1")).toMatchObject({ status: "error", error: "settings unreadable" });
    expect(h.errors).toHaveLength(1);
    second.answer.resolve({ segments: [segment("ok")] });
    await h.runner.start();
    expect(statuses(h)).toEqual(["error", "done"]);
    expect(h.runner.state()).toMatchObject({ running: false, activeId: null });
  });
});

describe("saving finished transcripts", () => {
  async function runOne(h: Harness, item: QueueItem, segments: Segment[]): Promise<void> {
    h.runner.enqueue([item]);
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments });
    await h.runner.start();
    await h.runner.writesSettled();
  }

  it.each<["file" | "url", boolean]>([["file", true], ["url", false]])("a %s job becomes a project; its source kept: %s", async (source, kept) => {
    const h = harness();
    h.fs.addFile("/media/talk.m4a", "AAC");
    await runOne(h, { name: "talk.m4a", path: "/media/talk.m4a", source }, [segment("hola")]);
    const saved = job(h, "job-1");
    expect(saved.savedPath).toMatch(new RegExp(`^${PROJECTS}/${source === "file" ? "File" : "Url"}-talk-[^/]+/transcript\\.zuvo\\.json$`));
    expect(saved.path).toBe(saved.savedPath!.replace("transcript.zuvo.json", "audio.m4a"));
    expect(h.fs.fileText(saved.path)).toBe("AAC");
    expect(h.fs.has("/media/talk.m4a")).toBe(kept);
    const project = JSON.parse(h.fs.fileText(saved.savedPath!)!);
    expect(project).toMatchObject({ name: saved.name, segments: [segment("hola")], language: "es-US", modelPath: "elevenlabs:scribe_v2" });
    expect(h.changed.count).toBe(1);
  });

  it.each<[string, Segment[], boolean]>([
    ["an empty transcript", [], true],
    ["saving switched off", [segment("x")], false],
  ])("%s is not saved", async (_name, segments, save) => {
    const h = harness();
    h.settings.set("transcription.saveTranscripts", save);
    await runOne(h, media(h, "a.mp3")[0], segments);
    expect(job(h, "job-1")).toMatchObject({ status: "done" });
    expect(job(h, "job-1").savedPath).toBeUndefined();
    expect(h.fs.pathsBelow(DOCUMENTS_FOLDER)).toEqual([]);
  });

  it("a failed save leaves the job unsaved and its media where it was, and says so naming the folder", async () => {
    const h = harness();
    h.fs.failOn("writeTextFile", () => true);
    await runOne(h, media(h, "a.mp3")[0], [segment("x")]);
    await h.runner.writesSettled();
    expect(job(h, "job-1")).toMatchObject({ status: "done", path: "/media/a.mp3" });
    expect(job(h, "job-1").savedPath).toBeUndefined();
    expect(h.fs.has("/media/a.mp3")).toBe(true);
    expect(h.errors).toEqual([`The transcript could not be saved in ${PROJECTS}`]);
  });

  it.each<[string, (h: Harness) => Promise<unknown>]>([
    ["by the retry timer alone", () => vi.advanceTimersByTimeAsync(1000)],
    ["at once on the next write", async (h) => h.runner.setProjectThread(h.runner.state().jobs[0].projectKey, [{ question: "Who?", answer: "The judge." }])],
  ])("a transcript whose project the full disk refused is kept with its edits and saved once there is room: %s", async (_how, tryAgain) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const writers = createProjectWriters({ retryMs: 1000 });
      const h = harness({ writers });
      h.fs.setFull(true);
      h.fs.addFile("/media/talk.m4a", "AAC");
      await runOne(h, { name: "talk.m4a", path: "/media/talk.m4a", source: "url" }, [segment("uno"), { ...segment("dos"), speaker: 0 }]);
      const { projectKey } = job(h, "job-1");
      // Not saved, and said so; kept, so the page shows it unsaved and every way out asks.
      expect(job(h, "job-1").savedPath).toBeUndefined();
      expect(h.errors).toEqual([`The transcript could not be saved in ${PROJECTS}`]);
      expect(writers.isUnwritten(projectKey)).toBe(true);
      expect(writers.anyUnwritten()).toBe(true);
      // Nothing half-made is left for the recents, and the downloaded media stays.
      expect(h.fs.pathsBelow(PROJECTS)).toEqual([]);
      expect(h.fs.fileText("/media/talk.m4a")).toBe("AAC");

      h.runner.updateSegmentText("job-1", 0, "one");
      h.runner.setSpeakerName("job-1", 0, "Judge");
      expect(await h.runner.renameJob("job-1", "Hearing 9")).toBe(true);
      await h.runner.writesSettled();
      expect(h.errors.slice(1)).toEqual(Array(3).fill("Your changes could not be saved to the project"));
      expect(writers.unwritten(projectKey)).toEqual({
        segments: [segment("one"), { ...segment("dos"), speaker: 0 }],
        speakerNames: { "0": "Judge" },
        name: "Hearing 9",
      });
      // Still full at the timer's try: kept.
      await vi.advanceTimersByTimeAsync(1000);
      await h.runner.writesSettled();
      expect(writers.isUnwritten(projectKey)).toBe(true);
      expect(h.fs.pathsBelow(PROJECTS)).toEqual([]);

      h.fs.setFull(false);
      await tryAgain(h);
      await h.runner.writesSettled();
      expect(writers.anyUnwritten()).toBe(false);
      const saved = job(h, "job-1");
      expect(saved.savedPath).toMatch(new RegExp(`^${PROJECTS}/Hearing 9-[^/]+/transcript\\.zuvo\\.json$`));
      expect(saved.path).toBe(saved.savedPath!.replace("transcript.zuvo.json", "audio.m4a"));
      expect(JSON.parse(h.fs.fileText(saved.savedPath!)!)).toMatchObject({
        name: "Hearing 9",
        segments: [segment("one"), { ...segment("dos"), speaker: 0 }],
        speakerNames: { "0": "Judge" },
      });
      expect((await h.store.listProjects(null)).map((entry) => entry.path)).toEqual([saved.savedPath]);
      expect(h.fs.has("/media/talk.m4a")).toBe(false);
      expect(h.errors).toHaveLength(4);
    } finally {
      vi.useRealTimers();
    }
  });

  it("renaming a job while its project is being saved ends with the project bearing the new name", async () => {
    const h = harness();
    const gate = await finishedWhileCreating(h, [segment("x")]);
    h.runner.previewJobName("job-1", "Hearing draft");
    const renamed = h.runner.renameJob("job-1", "  Hearing 7  ");
    gate.resolve();
    expect(await renamed).toBe(true);
    await h.runner.writesSettled();
    const saved = job(h, "job-1");
    expect(saved.name).toBe("Hearing 7");
    expect(saved.savedPath).toMatch(new RegExp(`^${PROJECTS}/Hearing 7-[^/]+/transcript\\.zuvo\\.json$`));
    expect(JSON.parse(h.fs.fileText(saved.savedPath!)!).name).toBe("Hearing 7");
    expect(h.fs.pathsBelow(PROJECTS).filter((p) => p.endsWith("transcript.zuvo.json"))).toEqual([saved.savedPath]);
  });

  it("re-transcribing a saved recording replaces its project's segments, whatever the save setting", async () => {
    const h = harness();
    h.settings.set("transcription.saveTranscripts", false);
    h.fs.addFile("/tmp/take.wav", "RIFF");
    const created = (await h.store.createProject({ name: "Record-take", sourcePath: "/tmp/take.wav", projectsPath: null, moveSourceMedia: true, segments: [] }))!;
    const project = (await h.store.readProject(created.recordPath))!;
    const id = h.runner.hydrate(project, created.recordPath, created.mediaPath, "record")!;
    h.runner.transcribeJob(id);
    (await h.consent.next()).answer.resolve(true);
    const call = await h.transcribe.next();
    expect(call.args.path).toBe(created.mediaPath);
    call.answer.resolve({ segments: [segment("now transcribed")] });
    await h.runner.start();
    await h.runner.writesSettled();
    expect(JSON.parse(h.fs.fileText(created.recordPath)!).segments).toEqual([segment("now transcribed")]);
    expect(job(h, id)).toMatchObject({ savedPath: created.recordPath, status: "done" });
    expect(h.changed.count).toBe(1);
  });

  it("renames of one job's project run in the order asked for; an empty name is refused", async () => {
    const h = harness();
    await runOne(h, media(h, "a.mp3")[0], [segment("x")]);
    expect(await h.runner.renameJob("job-1", "   ")).toBe(false);
    const results = await Promise.all([h.runner.renameJob("job-1", "First"), h.runner.renameJob("job-1", "Second")]);
    expect(results).toEqual([true, true]);
    expect(job(h, "job-1").name).toBe("Second");
    expect(job(h, "job-1").savedPath).toContain("/Second-");
  });
});

describe("the end of a batch", () => {
  it("waits for the run's automatic exports and sums them up", async () => {
    const exports = new Calls<string, JobExportResult>();
    const h = harness({ autoExport: ({ job }) => exports.call(job.name) });
    h.settings.set("transcription.autoExport", { enabled: true });
    h.runner.enqueue(media(h, "a.mp3", "b.mp3"));
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [segment("a")] });
    (await h.transcribe.next()).answer.resolve({ segments: [segment("b")] });
    const run = h.runner.start();
    (await exports.next()).answer.resolve({ status: "exported", folder: "/out" });
    const last = await exports.next();
    expect(h.runner.state().batchSummary).toBeNull();
    last.answer.resolve({ status: "fallback", folder: "/out", detail: "the recording's folder is read-only" });
    await run;
    expect(h.runner.state().batchSummary).toMatchObject({ total: 2, transcribed: 2, exported: 1, fallback: 1, folder: "/out", exceptions: [{ name: "File-b", detail: "the recording's folder is read-only" }] });
    expect(job(h, "job-1").exported).toEqual({ status: "exported", folder: "/out" });
    expect(h.finishedRuns).toEqual([{ finished: 2, total: 2 }]);
  });
});

describe("Export all finished", () => {
  it("stores each result as it comes, leaves a job whose automatic export runs alone and ignores a second start", async () => {
    const exports = new Calls<string, JobExportResult>();
    const announced: JobExportResult[][] = [];
    const h = harness({ autoExport: ({ job }) => exports.call(job.id), exportsFinished: (results) => void announced.push([...results]) });
    h.settings.set("transcription.autoExport", { enabled: true });
    h.runner.enqueue(media(h, "a.mp3", "b.mp3", "c.mp3"));
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [segment("a")] });
    // job-1's automatic export is being written; the other two finish with the automatic export off.
    const automatic = await exports.next();
    h.settings.set("transcription.autoExport", { enabled: false });
    (await h.transcribe.next()).answer.resolve({ segments: [segment("b")] });
    (await h.transcribe.next()).answer.resolve({ segments: [segment("c")] });
    await vi.waitFor(() => expect(statuses(h)).toEqual(["done", "done", "done"]));
    expect(unexportedJobs(h.runner.state()).map((j) => j.id)).toEqual(["job-2", "job-3"]);

    const all = h.runner.exportFinished();
    const again = h.runner.exportFinished();
    expect(h.runner.state().exportingAll).toBe(true);
    const second = await exports.next();
    expect(second.args).toBe("job-2");
    second.answer.resolve({ status: "exported", folder: "/out", formats: ["vtt"] });
    const third = await exports.next();
    expect(third.args).toBe("job-3");
    // job-2's result is kept while job-3's is still being written.
    expect(job(h, "job-2").exported).toEqual({ status: "exported", folder: "/out", formats: ["vtt"] });
    expect(job(h, "job-3").exported).toBeUndefined();
    expect(unexportedJobs(h.runner.state())).toEqual([]);
    third.answer.resolve({ status: "skipped", folder: "/out", detail: "already had c.vtt" });
    await Promise.all([all, again]);
    expect(h.runner.state().exportingAll).toBe(false);
    expect(announced).toEqual([[{ status: "exported", folder: "/out", formats: ["vtt"] }, { status: "skipped", folder: "/out", detail: "already had c.vtt" }]]);

    automatic.answer.resolve({ status: "exported", folder: "/rec", formats: ["vtt"] });
    await h.runner.start();
    expect(exports.all).toEqual(["job-1", "job-2", "job-3"]);
    expect(job(h, "job-1").exported).toEqual({ status: "exported", folder: "/rec", formats: ["vtt"] });
    // Nothing is left to export: a further start announces nothing.
    await h.runner.exportFinished();
    expect(announced).toHaveLength(1);
  });
});

describe("a new session", () => {
  it("drops the last batch's summary, also one that is built after New was pressed", async () => {
    const h = harness();
    h.runner.enqueue(media(h, "a.mp3", "b.mp3"));
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [] });
    (await h.transcribe.next()).answer.resolve({ segments: [] });
    await h.runner.start();
    expect(h.runner.state().batchSummary).toMatchObject({ total: 2, transcribed: 2 });
    h.runner.reset();
    expect(h.runner.state().batchSummary).toBeNull();

    // A batch whose first file finished is left with New while the second one runs.
    h.runner.enqueue(media(h, "c.mp3", "d.mp3"));
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [] });
    const second = await h.transcribe.next();
    h.runner.reset();
    second.answer.reject({ code: "internal_error", message: "aborted" });
    await h.runner.start();
    expect(h.finishedRuns).toEqual([{ finished: 2, total: 2 }, { finished: 1, total: 2 }]);
    expect(h.runner.state()).toMatchObject({ jobs: [], batch: null, batchSummary: null });
  });
});

describe("edits written through to the project", () => {
  async function savedJob(h: Harness): Promise<string> {
    h.runner.enqueue(media(h, "a.mp3"));
    (await h.consent.next()).answer.resolve(true);
    (await h.transcribe.next()).answer.resolve({ segments: [segment("uno"), { ...segment("dos"), speaker: 0 }] });
    await h.runner.start();
    await h.runner.writesSettled();
    return "job-1";
  }
  const saved = (h: Harness) => JSON.parse(h.fs.fileText(job(h, "job-1").savedPath!)!);

  it("every edit lands in the project in the order made, across a rename", async () => {
    const h = harness();
    const id = await savedJob(h);
    h.runner.updateSegmentText(id, 0, "one");
    const renamed = h.runner.renameJob(id, "Renamed");
    h.runner.setSegmentSpeaker(id, 1, 2);
    h.runner.setSpeakerName(id, 2, "  Judge ");
    h.runner.setAllSpeakerNames(id, { "0": "Counsel" });
    h.runner.setProjectSummary(id, "Short.");
    h.runner.setProjectThread(id, [{ question: "Who?", answer: "The judge." }]);
    expect(job(h, id).segments[0].text).toBe("one");
    expect(await renamed).toBe(true);
    await h.runner.writesSettled();
    expect(job(h, id).savedPath).toContain("/Renamed-");
    expect(saved(h)).toMatchObject({
      name: "Renamed",
      segments: [segment("one"), { ...segment("dos"), speaker: 2 }],
      speakerNames: { "0": "Counsel", "2": "Judge" },
      summary: "Short.",
      thread: [{ question: "Who?", answer: "The judge." }],
    });
    h.runner.setSpeakerName(id, 2, " ");
    await h.runner.writesSettled();
    expect(saved(h).speakerNames).toEqual({ "0": "Counsel" });
  });

  it("edits made while the new project is being created land in it once it exists, in order", async () => {
    const h = harness();
    const gate = await finishedWhileCreating(h, [segment("uno"), { ...segment("dos"), speaker: 0 }]);
    // The media copy is still running: the job is done but has no project yet.
    expect(job(h, "job-1")).toMatchObject({ status: "done" });
    expect(job(h, "job-1").savedPath).toBeUndefined();
    h.runner.updateSegmentText("job-1", 0, "first try");
    h.runner.setSpeakerName("job-1", 0, "Judge");
    h.runner.setProjectSummary("job-1", "Draft summary.");
    h.runner.setProjectAnalysis("job-1", { raw: "{}", structured: {} });
    h.runner.setProjectThread("job-1", [{ question: "Who?", answer: "The judge." }]);
    h.runner.updateSegmentText("job-1", 0, "one");
    h.runner.setProjectSummary("job-1", "Final summary.");
    const renamed = h.runner.renameJob("job-1", "Hearing 9");
    gate.resolve();
    expect(await renamed).toBe(true);
    await h.runner.writesSettled();
    const saved = job(h, "job-1");
    expect(saved.savedPath).toMatch(new RegExp(`^${PROJECTS}/Hearing 9-[^/]+/transcript\\.zuvo\\.json$`));
    expect(JSON.parse(h.fs.fileText(saved.savedPath!)!)).toMatchObject({
      name: "Hearing 9",
      segments: [segment("one"), { ...segment("dos"), speaker: 0 }],
      speakerNames: { "0": "Judge" },
      summary: "Final summary.",
      analysis: { raw: "{}", structured: {} },
      thread: [{ question: "Who?", answer: "The judge." }],
    });
  });

  it.each<[string, (h: Harness) => Promise<unknown>]>([
    ["New", async (h) => h.runner.reset()],
    [
      "opening another project",
      async (h) => {
        const other = await h.store.createProject({ name: "Other", sourcePath: "", projectsPath: null, moveSourceMedia: false, segments: [] });
        h.runner.hydrate((await h.store.readProject(other.recordPath))!, other.recordPath, null, "file");
      },
    ],
  ])("edits and a rename made while the project is being created reach it after %s", async (_name, leave) => {
    const h = harness();
    const gate = await finishedWhileCreating(h, [segment("uno"), { ...segment("dos"), speaker: 0 }]);
    h.runner.updateSegmentText("job-1", 0, "one");
    h.runner.setSpeakerName("job-1", 0, "Judge");
    const renamed = h.runner.renameJob("job-1", "Hearing 9");
    await leave(h);
    expect(h.runner.state().jobs.some((j) => j.id === "job-1")).toBe(false);
    gate.resolve();
    expect(await renamed).toBe(true);
    await h.runner.writesSettled();
    const entry = (await h.store.listProjects(null)).find((e) => e.name === "Hearing 9")!;
    expect(JSON.parse(h.fs.fileText(entry.path)!)).toMatchObject({
      name: "Hearing 9",
      segments: [segment("one"), { ...segment("dos"), speaker: 0 }],
      speakerNames: { "0": "Judge" },
    });
  });

  it.each<[string, (runner: QueueRunner) => void]>([
    ["the same text", (r) => r.updateSegmentText("job-1", 0, "uno")],
    ["a missing segment", (r) => r.updateSegmentText("job-1", 9, "x")],
    ["the same speaker", (r) => r.setSegmentSpeaker("job-1", 1, 0)],
    ["removing a name that is not there", (r) => r.setSpeakerName("job-1", 5, "")],
    ["the same summary", (r) => r.setProjectSummary("job-1", "")],
  ])("%s writes nothing", async (_name, change) => {
    const h = harness();
    await savedJob(h);
    h.runner.setProjectSummary("job-1", "");
    await h.runner.writesSettled();
    const before = h.fs.calls.length;
    change(h.runner);
    await h.runner.writesSettled();
    expect(h.fs.calls.length).toBe(before);
  });

  // A full disk: every metadata write fails (a folder rename alone would still go through, and is
  // rolled back when its metadata cannot follow).
  const fillDisk = (h: Harness) => h.fs.failOn("writeTextFile", () => true);
  it.each<[string, number, (h: Harness) => void]>([
    ["by the retry timer alone", 20, () => {}],
    ["at once on the next write", 3_600_000, (h) => h.runner.setProjectSummary("job-1", "Later.")],
  ])("changes the disk refused are kept, said and written once it has room again: %s", async (_how, retryMs, nextWrite) => {
    const writers = createProjectWriters({ retryMs });
    const h = harness({ writers });
    const id = await savedJob(h);
    const before = h.fs.fileText(job(h, id).savedPath!);
    fillDisk(h);
    h.runner.updateSegmentText(id, 0, "first try");
    h.runner.setSpeakerName(id, 0, "Judge");
    expect(await h.runner.renameJob(id, "Renamed")).toBe(true);
    h.runner.updateSegmentText(id, 0, "one");
    await h.runner.writesSettled();
    // Nothing of it reached the project; the page shows it all and says that it is not saved.
    expect(h.fs.fileText(job(h, id).savedPath!)).toBe(before);
    expect(job(h, id)).toMatchObject({ name: "Renamed", segments: [segment("one"), { speaker: 0 }], speakerNames: { "0": "Judge" } });
    expect(h.errors).toEqual(Array(4).fill("Your changes could not be saved to the project"));
    expect(writers.unwritten(job(h, id).projectKey)).toEqual({
      name: "Renamed",
      segments: [segment("one"), { ...segment("dos"), speaker: 0 }],
      speakerNames: { "0": "Judge" },
    });
    expect(writers.anyUnwritten()).toBe(true);

    h.fs.clearFailures();
    nextWrite(h);
    await vi.waitFor(() => expect(writers.anyUnwritten()).toBe(false));
    await h.runner.writesSettled();
    expect(job(h, id).savedPath).toMatch(new RegExp(`^${PROJECTS}/Renamed-[^/]+/transcript\\.zuvo\\.json$`));
    expect(saved(h)).toMatchObject({ name: "Renamed", segments: [segment("one"), { ...segment("dos"), speaker: 0 }], speakerNames: { "0": "Judge" } });
    expect(h.errors).toHaveLength(4);
  });

  it("a change of a project deleted meanwhile is dropped with it", async () => {
    const writers = createProjectWriters({ retryMs: 3_600_000 });
    const h = harness({ writers });
    const id = await savedJob(h);
    fillDisk(h);
    h.runner.setSpeakerName(id, 0, "Judge");
    await h.runner.writesSettled();
    expect(writers.anyUnwritten()).toBe(true);
    writers.forget(job(h, id).projectKey);
    expect(writers.anyUnwritten()).toBe(false);
    expect(writers.unwritten(job(h, id).projectKey)).toEqual({});
  });

  it("a deleted project keeps nothing: neither what the disk refused before nor a result that finishes later", async () => {
    const writers = createProjectWriters({ retryMs: 3_600_000 });
    const h = harness({ writers });
    const id = await savedJob(h);
    const { projectKey, savedPath } = job(h, id);
    fillDisk(h);
    h.runner.setSpeakerName(id, 0, "Judge");
    await h.runner.writesSettled();
    expect(writers.anyUnwritten()).toBe(true);
    expect(await deleteOnWriter(writers, projectKey, (path) => h.store.deleteProject(path!))).toBe(true);
    expect(h.fs.has(savedPath!)).toBe(false);
    h.fs.clearFailures();
    // A summary and an analysis that finish after the deletion.
    h.runner.setProjectSummary(projectKey, "Late summary.");
    h.runner.setProjectAnalysis(projectKey, { raw: "{}", structured: {} });
    await h.runner.writesSettled();
    expect(writers.anyUnwritten()).toBe(false);
    expect(writers.isUnwritten(projectKey)).toBe(false);
    expect(h.fs.pathsBelow(PROJECTS)).toEqual([]);
    expect(h.errors).toEqual(["Your changes could not be saved to the project"]);
  });

  it("an unsaved job only changes in memory", async () => {
    const h = harness();
    h.settings.set("transcription.saveTranscripts", false);
    await savedJob(h);
    const before = h.fs.calls.length;
    h.runner.updateSegmentText("job-1", 0, "one");
    await h.runner.writesSettled();
    expect(job(h, "job-1").segments[0].text).toBe("one");
    expect(h.fs.calls.length).toBe(before);
  });
});
