import { describe, expect, it } from "vitest";
import type { TranscriptProject } from "../projects/projectFormat";
import {
  INITIAL_QUEUE,
  advanceStage,
  isMediaPath,
  jobName,
  queueMode,
  readFailure,
  reduceQueue,
  stopsBatch,
  unexportedJobs,
  type JobSource,
  type QueueAction,
  type QueueState,
  type TranscribeEvent,
  type TranscriptionJob,
} from "./queueState";
import type { TranscriptionStage } from "./progressSteps";

const reduce = (state: QueueState, ...actions: QueueAction[]) => actions.reduce(reduceQueue, state);
const file = (name: string, source?: JobSource) => ({ name, path: `/media/${name}`, ...(source ? { source } : {}) });
const queued = (...names: string[]) => reduce(INITIAL_QUEUE, { type: "enqueue", items: names.map((n) => file(n)) });
const job = (state: QueueState, id: string) => state.jobs.find((j) => j.id === id) as TranscriptionJob;
const segment = (text: string) => ({ start: 0, stop: 100, text });

/** One job taken up by the runner: active and running. */
const running = () => reduce(queued("a.mp3", "b.mp3"), { type: "runStarted", ids: ["job-1", "job-2"], now: 0 }, { type: "takeUp", id: "job-1", diarize: true, now: 1000 });

describe("media paths and names", () => {
  it.each<[string, boolean]>([
    ["/m/Interview.MP3", true],
    ["/m/talk.final.wav", true],
    ["C:\\Users\\ana\\clip.Mxf", true],
    ["/m/.mp3", false], // a dot as first character is no extension
    ["/m/notes.txt", false],
    ["/m/folder", false],
    ["/m/sound.opic", true],
  ])("%s accepted: %s", (path, accepted) => expect(isMediaPath(path)).toBe(accepted));

  it.each<[string, JobSource, string | undefined, string]>([
    ["Interview.MP3", "file", undefined, "File-Interview"],
    ["talk.final.wav", "file", undefined, "File-talk.final"],
    ["dl-1234.m4a", "url", undefined, "Url-dl-1234"],
    ["take.wav", "record", undefined, "Record-take"],
    ["notes.txt", "file", undefined, "File-notes.txt"],
    ["audio.mp3", "file", "Hearing 12", "Hearing 12"],
  ])("%s from %s is named %s", (fileName, source, projectName, expected) => {
    expect(jobName(fileName, source, projectName)).toBe(expected);
  });
});

describe("enqueue", () => {
  it("adds queued jobs in order with counted ids and selects the first without it counting as the user's choice", () => {
    const state = queued("Interview.MP3", "notes.txt", "talk.final.wav");
    expect(state.jobs.map((j) => [j.id, j.name, j.status, j.source])).toEqual([
      ["job-1", "File-Interview", "queued", "file"],
      ["job-2", "File-talk.final", "queued", "file"],
    ]);
    expect(state.selectedId).toBe("job-1");
    expect(state.userChoseJob).toBe(false);
    const more = reduce(state, { type: "enqueue", items: [file("c.ogg", "url")] });
    expect(more.jobs[2]).toMatchObject({ id: "job-3", name: "Url-c", source: "url" });
    expect(more.selectedId).toBe("job-1");
  });

  it("changes nothing when no item is media", () => {
    expect(reduce(INITIAL_QUEUE, { type: "enqueue", items: [file("a.txt")] })).toBe(INITIAL_QUEUE);
  });
});

describe("events reach only the active, running job", () => {
  const cases: Array<[string, QueueState, TranscribeEvent, Partial<TranscriptionJob>]> = [
    ["progress of the active job", running(), { kind: "progress", value: 40 }, { progress: 40, stage: "transcribing", transcribingSince: 5000 }],
    ["progress 100 finishes", running(), { kind: "progress", value: 100 }, { progress: 100, stage: "finishing" }],
    ["progress above 100", running(), { kind: "progress", value: 130 }, { progress: 0, stage: "reading_audio" }],
    ["negative progress", running(), { kind: "progress", value: -1 }, { progress: 0, stage: "reading_audio" }],
    ["progress that is no number", running(), { kind: "progress", value: "50" }, { progress: 0 }],
    ["a segment", running(), { kind: "segment", segment: segment("hola") }, { segments: [segment("hola")], stage: "transcribing" }],
    ["an unknown stage", running(), { kind: "stage", stage: "uploading" }, { stage: "reading_audio" }],
    ["a known stage", running(), { kind: "stage", stage: "finishing" }, { stage: "finishing" }],
  ];
  it.each(cases)("%s", (_name, state, event, expected) => {
    const next = reduce(state, { type: "event", event, now: 5000 });
    expect(job(next, "job-1")).toMatchObject(expected);
    expect(job(next, "job-2")).toEqual(job(state, "job-2"));
  });

  it.each<[string, QueueState]>([
    ["no active job", queued("a.mp3")],
    ["the active job was cancelled", reduce(running(), { type: "jobCancelled", id: "job-1" })],
    ["the active job failed", reduce(running(), { type: "jobFailed", id: "job-1", message: "x" })],
    ["the active job is done", reduce(running(), { type: "jobDone", id: "job-1", segments: [], seconds: 1 })],
  ])("are dropped when %s", (_name, state) => {
    const events: TranscribeEvent[] = [{ kind: "progress", value: 50 }, { kind: "segment", segment: segment("late") }, { kind: "stage", stage: "transcribing" }];
    for (const event of events) expect(reduce(state, { type: "event", event, now: 1 })).toBe(state);
  });

  it("keeps the first moment of transcribing across later events", () => {
    const state = reduce(running(), { type: "event", event: { kind: "stage", stage: "transcribing" }, now: 2000 }, { type: "event", event: { kind: "progress", value: 10 }, now: 9000 });
    expect(job(state, "job-1").transcribingSince).toBe(2000);
  });
});

describe("stages never move backwards", () => {
  it.each<[TranscriptionStage | undefined, TranscriptionStage, TranscriptionStage]>([
    [undefined, "transcribing", "transcribing"],
    ["reading_audio", "transcribing", "transcribing"],
    ["finishing", "transcribing", "finishing"],
    ["transcribing", "reading_audio", "transcribing"],
    ["done", "finishing", "done"],
  ])("%s then %s stays %s", (current, next, expected) => expect(advanceStage(current, next)).toBe(expected));

  it("a stage event finishing followed by transcribing leaves finishing", () => {
    const state = reduce(running(), ...(["finishing", "transcribing"] as const).map((stage): QueueAction => ({ type: "event", event: { kind: "stage", stage }, now: 1 })));
    expect(job(state, "job-1").stage).toBe("finishing");
  });
});

describe("a run", () => {
  it("takes a job up afresh, keeping when it was first started", () => {
    const failedBefore = reduce(running(), { type: "event", event: { kind: "segment", segment: segment("s") }, now: 1 }, { type: "jobFailed", id: "job-1", code: "cloud_rate_limit", message: "slow down" });
    expect(job(failedBefore, "job-1")).toMatchObject({ status: "error", errorCode: "cloud_rate_limit", error: "slow down", progress: 0, segments: [segment("s")] });
    expect(job(failedBefore, "job-1").stage).toBeUndefined();
    const again = reduce(failedBefore, { type: "retry", id: "job-1" }, { type: "takeUp", id: "job-1", diarize: false, now: 7000 });
    const taken = job(again, "job-1");
    expect(taken).toMatchObject({ status: "running", stage: "reading_audio", progress: 0, segments: [], diarize: false, startedAt: 7000 });
    expect(taken.error).toBeUndefined();
    const kept = reduce(running(), { type: "jobCancelled", id: "job-1" }, { type: "takeUp", id: "job-1", diarize: true, now: 9000 });
    expect(job(kept, "job-1").startedAt).toBe(1000);
  });

  it("leaves the user's chosen job selected while it takes jobs up", () => {
    const chosen = reduce(queued("a.mp3", "b.mp3"), { type: "select", id: "job-2" }, { type: "takeUp", id: "job-1", diarize: false, now: 0 });
    expect(chosen.selectedId).toBe("job-2");
    const followed = reduce(queued("a.mp3", "b.mp3"), { type: "takeUp", id: "job-2", diarize: false, now: 0 });
    expect(followed.selectedId).toBe("job-2");
  });

  it("counts a batch from 0 of 3 to 3 of 3 with the mean seconds per file", () => {
    let state = reduce(queued("a.mp3", "b.mp3", "c.mp3"), { type: "runStarted", ids: ["job-1", "job-2", "job-3"], now: 50 });
    expect(state.batch).toEqual({ total: 3, done: 0, startedAt: 50, secondsPerFile: null });
    for (const [id, seconds] of [["job-1", 10], ["job-2", 20], ["job-3", 60]] as const) {
      state = reduce(state, { type: "takeUp", id, diarize: false, now: 0 }, { type: "jobDone", id, segments: [], seconds });
    }
    expect(state.batch).toEqual({ total: 3, done: 3, startedAt: 50, secondsPerFile: 30 });
    expect(reduce(state, { type: "runEnded", ids: ["job-1", "job-2", "job-3"] }).batch).toBeNull();
  });

  it("a single job has no batch", () => {
    expect(reduce(queued("a.mp3"), { type: "runStarted", ids: ["job-1"], now: 0 }).batch).toBeNull();
  });

  it("a batch stop marks every queued and running job failed with the same message, finished jobs untouched", () => {
    const state = reduce(
      queued("a.mp3", "b.mp3", "c.mp3", "d.mp3"),
      { type: "takeUp", id: "job-1", diarize: false, now: 0 },
      { type: "jobDone", id: "job-1", segments: [segment("x")], seconds: 3 },
      { type: "takeUp", id: "job-2", diarize: false, now: 0 },
      { type: "batchStopped", code: "cloud_unavailable", message: "down" },
    );
    expect(state.jobs.map((j) => [j.status, j.errorCode, j.error])).toEqual([
      ["done", undefined, undefined],
      ["error", "cloud_unavailable", "down"],
      ["error", "cloud_unavailable", "down"],
      ["error", "cloud_unavailable", "down"],
    ]);
    expect(job(state, "job-1").segments).toEqual([segment("x")]);
  });

  it("a refused consent cancels only the run's queued jobs", () => {
    const state = reduce(queued("a.mp3", "b.mp3"), { type: "enqueue", items: [file("late.mp3")] }, { type: "consentRefused", ids: ["job-1", "job-2"] });
    expect(state.jobs.map((j) => j.status)).toEqual(["cancelled", "cancelled", "queued"]);
  });
});

describe("cancelling", () => {
  it("cancel-current only flags the active job; cancel-all also cancels every queued job", () => {
    expect(reduce(queued("a.mp3"), { type: "cancelCurrent" })).toMatchObject({ cancelCurrentRequested: false, isAborting: false });
    const current = reduce(running(), { type: "cancelCurrent" });
    expect(current).toMatchObject({ cancelCurrentRequested: true, cancelAllRequested: false, isAborting: true });
    expect(current.jobs.map((j) => j.status)).toEqual(["running", "queued"]);
    const all = reduce(running(), { type: "cancelAll" });
    expect(all).toMatchObject({ cancelCurrentRequested: true, cancelAllRequested: true, isAborting: true });
    expect(all.jobs.map((j) => j.status)).toEqual(["running", "cancelled"]);
  });

  it("the end of a cancelled run cancels what is left of it and clears the run; files added after the cancel wait", () => {
    const withThird = reduce(queued("a.mp3", "b.mp3", "c.mp3"), { type: "runStarted", ids: ["job-1", "job-2", "job-3"], now: 0 }, { type: "takeUp", id: "job-1", diarize: false, now: 0 });
    const cancelling = reduce(withThird, { type: "cancelAll" }, { type: "enqueue", items: [file("d.mp3")] });
    const state = reduce(cancelling, { type: "jobCancelled", id: "job-1" }, { type: "jobEnded" }, { type: "runEnded", ids: ["job-1", "job-2", "job-3"] });
    expect(state.jobs.map((j) => j.status)).toEqual(["cancelled", "cancelled", "cancelled", "queued"]);
    expect(state).toMatchObject({ running: false, activeId: null, isAborting: false, cancelCurrentRequested: false });
  });

  it("reset empties the list and forgets the user's choice", () => {
    const state = reduce(running(), { type: "select", id: "job-2" }, { type: "reset" });
    expect(state).toMatchObject({ jobs: [], selectedId: null, userChoseJob: false, cancelAllRequested: true });
    expect(queueMode(state)).toBe("idle");
  });
});

const project = (extra: Partial<TranscriptProject> = {}): TranscriptProject => ({
  version: 1, name: "Hearing", sourcePath: "/src/h.wav", createdAt: "2025-01-01T00:00:00.000Z", modelPath: null, segments: [], ...extra,
});
const hydrate = (source: JobSource, mediaPath: string | null = "/p/Hearing/audio.wav"): QueueAction => ({ type: "hydrate", project: project({ summary: "S" }), savedPath: "/p/Hearing/transcript.zuvo.json", mediaPath, source, projectKey: "project-1" });

describe("re-transcribing and opening saved projects", () => {
  it("opening a project while idle replaces the list with it, selected by choice", () => {
    const state = reduce(queued("a.mp3"), { type: "jobDone", id: "job-1", segments: [], seconds: 1 }, hydrate("file"));
    expect(state.jobs).toEqual([{ id: "job-2", projectKey: "project-1", name: "Hearing", path: "/p/Hearing/audio.wav", source: "file", status: "done", progress: 100, segments: [], savedPath: "/p/Hearing/transcript.zuvo.json", hydrated: true, summary: "S" }]);
    expect(state).toMatchObject({ selectedId: "job-2", userChoseJob: true });
    expect(job(reduce(INITIAL_QUEUE, hydrate("file", null)), "job-1").path).toBe("/src/h.wav");
  });

  it.each<[JobSource, number]>([["file", 2], ["record", 3]])("during a run a %s project gives %d jobs", (source, count) => {
    expect(reduce(running(), hydrate(source)).jobs).toHaveLength(count);
  });

  it.each<[string, QueueAction[], string]>([
    ["a failed job", [{ type: "jobFailed", id: "job-1", message: "m" }], "queued"],
    ["a done job", [{ type: "jobDone", id: "job-1", segments: [], seconds: 1 }], "done"],
    ["a cancelled job", [{ type: "jobCancelled", id: "job-1" }], "cancelled"],
  ])("retrying %s gives %s", (_name, before, status) => {
    const state = reduce(running(), ...before, { type: "runEnded", ids: ["job-1", "job-2"] }, { type: "retry", id: "job-1" });
    expect(job(state, "job-1").status).toBe(status);
  });

  it("a saved recording without a transcript is queued again; one with a transcript is not", () => {
    const empty = reduce(INITIAL_QUEUE, hydrate("record"), { type: "retry", id: "job-1" });
    expect(job(empty, "job-1")).toMatchObject({ status: "queued", progress: 0, savedPath: "/p/Hearing/transcript.zuvo.json" });
    const full = reduce(INITIAL_QUEUE, { ...(hydrate("record") as Extract<QueueAction, { type: "hydrate" }>), project: project({ segments: [segment("x")] }) });
    expect(reduce(full, { type: "retry", id: "job-1" })).toBe(full);
  });
});

describe("rename and remove", () => {
  it("renames a job and removes a job that is not running", () => {
    let state = reduce(running(), { type: "setName", id: "job-2", name: "Second" });
    expect(job(state, "job-2").name).toBe("Second");
    expect(reduce(state, { type: "remove", id: "job-1" })).toBe(state);
    state = reduce(state, { type: "select", id: "job-2" }, { type: "remove", id: "job-2" });
    expect(state.jobs.map((j) => j.id)).toEqual(["job-1"]);
    expect(state.selectedId).toBeNull();
  });
});

describe("derived values and failures", () => {
  it("mode follows the list", () => {
    expect(queueMode(INITIAL_QUEUE)).toBe("idle");
    expect(queueMode(queued("a.mp3"))).toBe("working");
    expect(queueMode(reduce(queued("a.mp3"), { type: "jobDone", id: "job-1", segments: [segment("x")], seconds: 1 }))).toBe("done");
  });

  it("counts finished transcripts not yet exported", () => {
    const state = reduce(queued("a.mp3", "b.mp3", "c.mp3"),
      { type: "jobDone", id: "job-1", segments: [segment("x")], seconds: 1 },
      { type: "jobDone", id: "job-2", segments: [], seconds: 1 },
      { type: "jobDone", id: "job-3", segments: [segment("y")], seconds: 1 },
      { type: "patchJob", id: "job-3", patch: { exported: { status: "exported" } } });
    expect(unexportedJobs(state).map((j) => j.id)).toEqual(["job-1"]);
  });

  it.each<[unknown, { code?: string; message: string }]>([
    [{ code: "cloud_network", message: "offline" }, { code: "cloud_network", message: "offline" }],
    [{ code: "internal_error", message: "" }, { code: "internal_error", message: '{"code":"internal_error","message":""}' }],
    ["plain text", { message: "plain text" }],
    [new Error("boom"), { message: "boom" }],
  ])("reads the failure %j", (error, expected) => expect(readFailure(error)).toEqual(expected));

  it.each<[string | undefined, boolean]>([
    ["cloud_network", true], ["cloud_upload_failed", true], ["cloud_unavailable", true],
    ["cloud_rate_limit", false], ["invalid_audio", false], ["cloud_file_too_large", false], [undefined, false],
  ])("%s stops the batch: %s", (code, stops) => expect(stopsBatch(code)).toBe(stops));
});
