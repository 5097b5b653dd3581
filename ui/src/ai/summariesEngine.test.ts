import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { t, type MessageKey } from "../i18n";
import { createQueueRunner, type QueueRunner, type QueueServices } from "../queue/queueRunner";
import { MemoryFileSystem } from "../projects/memoryFileSystem";
import type { Segment, ThreadEntry } from "../projects/projectFormat";
import { createProjectWriters } from "../projects/projectWriters";
import { createProjectStore, type ProjectStore } from "../projects/projectStore";
import { RequestCancelled } from "../shell/httpStream";
import { defaultAiSettings, type AiSettings } from "../settings/aiSettings";
import { repairSetting } from "../settings/settingsKeys";
import type { LlmProvider, RequestOptions } from "./providers";
import { createSummariesEngine, type NoticeKind, type SummariesEngine, type SummariesState } from "./summariesEngine";

// ---- a scripted model ----

type Reply = string | { pieces: string[] } | { failure: Error } | { hold: true; text?: string };

interface ModelCall {
  kind: "ask" | "stream";
  prompt: string;
}

/** A model answering each request with the next scripted reply; a held reply waits for its release (its text, else "released") or cancellation. */
function scriptedModel(...replies: Reply[]) {
  const calls: ModelCall[] = [];
  let release: Array<() => void> = [];
  const answer = (call: ModelCall, options: RequestOptions | undefined, onPiece?: (piece: string) => void): Promise<string> => {
    calls.push(call);
    const reply = replies.shift();
    if (reply === undefined) return Promise.reject(new Error("no reply scripted"));
    if (typeof reply === "object" && "failure" in reply) return Promise.reject(reply.failure);
    if (typeof reply === "object" && "hold" in reply)
      return new Promise((resolve, reject) => {
        options?.signal?.addEventListener("abort", () => reject(new RequestCancelled()), { once: true });
        release.push(() => resolve(reply.text ?? "released"));
      });
    const pieces = typeof reply === "string" ? [reply] : reply.pieces;
    for (const piece of pieces) if (piece !== "") onPiece?.(piece);
    return Promise.resolve(pieces.join(""));
  };
  const provider: LlmProvider = {
    ask: (prompt, options) => answer({ kind: "ask", prompt }, options),
    stream: (prompt, onPiece, options) => answer({ kind: "stream", prompt }, options, onPiece),
  };
  return {
    provider,
    calls,
    releaseAll() {
      for (const r of release) r();
      release = [];
    },
  };
}

// ---- a real queue over a project store in memory ----

interface Harness {
  runner: QueueRunner;
  store: ProjectStore;
  fs: MemoryFileSystem;
  engine: SummariesEngine;
  settings: AiSettings;
  /** Each toast: its kind, its message and, when given, the failure's own text. */
  notices: Array<[NoticeKind, string] | [NoticeKind, string, string]>;
  logged: string[];
  /** Every state the engine published, in order. */
  states: SummariesState[];
  model: ReturnType<typeof scriptedModel>;
  finishTranscription: (segments: Segment[]) => void;
}

const line = (i: number, text: string, speaker?: number): Segment => ({
  start: i * 500,
  stop: i * 500 + 400,
  text,
  ...(speaker === undefined ? {} : { speaker }),
});

async function harness(model: ReturnType<typeof scriptedModel>, configure: (settings: AiSettings) => void = () => {}): Promise<Harness> {
  const fs = new MemoryFileSystem();
  const store = createProjectStore({ files: fs, now: () => new Date("2025-03-04T09:15:00.000Z"), projectsPath: () => null });
  const settings = defaultAiSettings();
  settings.tasks.summary.enabled = true;
  configure(settings);
  let finish: (result: { segments: Segment[] }) => void = () => {};
  const services: QueueServices = {
    transcribe: () => new Promise((resolve) => (finish = resolve)),
    abortTranscribe: () => {},
    listenTranscribeEvents: () => () => {},
    writers: createProjectWriters(),
    keepAwakeStart: async () => {},
    keepAwakeStop: async () => {},
    askConsent: async () => true,
    projects: store,
    setting: (key) => repairSetting(key, undefined),
    now: () => Date.now(),
    monotonic: () => 0,
    transcriptsChanged: () => {},
    showError: () => {},
    track: () => {},
    runFinished: () => {},
    log: () => {},
  };
  const runner = createQueueRunner(services);
  runner.connect();
  const h = { runner, store, fs, settings, notices: [], logged: [], states: [], model, finishTranscription: (segments: Segment[]) => finish({ segments }) } as unknown as Harness;
  h.engine = createSummariesEngine({
    queue: runner,
    settings: () => h.settings,
    provider: async () => model.provider,
    languageName: () => "American English",
    speakerLabel: () => "Speaker",
    message: (key: MessageKey) => t(key, undefined, "en-US"),
    notify: (kind, key, detail) => void h.notices.push(detail === undefined ? [kind, t(key, undefined, "en-US")] : [kind, t(key, undefined, "en-US"), detail]),
    log: (message) => void h.logged.push(message),
  });
  h.engine.subscribe(() => h.states.push(h.engine.state()));
  return h;
}

/** A saved project opened into the queue; answers the job. */
async function openProject(h: Harness, segments: Segment[], extra: { summary?: string; thread?: ThreadEntry[]; speakerNames?: Record<string, string> } = {}) {
  h.fs.addFile("/media/hearing.wav", "RIFF");
  const created = (await h.store.createProject({ name: "Hearing", sourcePath: "/media/hearing.wav", projectsPath: null, moveSourceMedia: false, segments }))!;
  const project = { ...(await h.store.readProject(created.recordPath))!, ...extra };
  const id = h.runner.hydrate(project, created.recordPath, created.mediaPath, "file")!;
  return { job: () => h.runner.state().jobs.find((j) => j.id === id)!, path: created.recordPath };
}

async function savedProject(h: Harness, path: string) {
  await h.runner.writesSettled();
  return JSON.parse(h.fs.fileText(path)!) as Record<string, unknown>;
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

/** Segments whose plain text is about `bytes` long, in lines of about 100 bytes. */
const longTranscript = (bytes: number): Segment[] =>
  Array.from({ length: Math.ceil(bytes / 100) }, (_, i) => line(i, `Line ${i} `.padEnd(85, "x"), i % 2));

describe("summarize", () => {
  it("summarises a transcript that fits in one streamed request, without progress", async () => {
    const model = scriptedModel({ pieces: ["## Summary", "\n\nAll ", "agreed. "] });
    const h = await harness(model);
    const { job, path } = await openProject(h, [line(0, " Good morning. ", 0), line(1, "We agree.")]);
    expect(await h.engine.summarize(job())).toBe(true);
    expect(model.calls).toHaveLength(1);
    expect(model.calls[0].kind).toBe("stream");
    expect(model.calls[0].prompt).toContain('"""\n[Speaker 1] Good morning.\nWe agree.\n\n"""');
    expect(model.calls[0].prompt).toContain("in American English using markdown");
    expect(h.states.map((s) => s.drafts[job().projectKey]).filter((d) => d)).toEqual(["## Summary", "## Summary\n\nAll ", "## Summary\n\nAll agreed. "]);
    expect(h.states.some((s) => s.progress[job().projectKey])).toBe(false);
    expect(job().summary).toBe("## Summary\n\nAll agreed.");
    expect((await savedProject(h, path)).summary).toBe("## Summary\n\nAll agreed.");
    expect(h.engine.state()).toMatchObject({ pending: {}, drafts: {}, progress: {}, showSummary: job().projectKey });
  });

  it("cuts a long transcript into parts, asks them one after another and streams the final call over the numbered results", async () => {
    const model = scriptedModel(" first part ", "second part", "third part\n", { pieces: ["Whole ", "summary"] });
    const h = await harness(model, (s) => (s.connection.contextTokens = 4096)); // 8192 bytes per request
    const { job, path } = await openProject(h, longTranscript(20_000));
    expect(await h.engine.summarize(job())).toBe(true);
    expect(model.calls.map((c) => c.kind)).toEqual(["ask", "ask", "ask", "stream"]);
    for (const call of model.calls) expect(new TextEncoder().encode(call.prompt).length).toBeLessThanOrEqual(8192);
    expect(model.calls[0].prompt).toContain("Line 0 ");
    expect(model.calls[2].prompt).toContain(`Line ${job().segments.length - 1} `);
    expect(model.calls[3].prompt).toContain('"""\n--- Part 1 of 3 ---\nfirst part\n\n--- Part 2 of 3 ---\nsecond part\n\n--- Part 3 of 3 ---\nthird part\n"""');
    const progress = h.states.map((s) => s.progress[job().projectKey]).filter(Boolean);
    expect([...new Set(progress.map((p) => `${p.done}/${p.total}`))]).toEqual(["0/3", "1/3", "2/3", "3/3"]);
    expect((await savedProject(h, path)).summary).toBe("Whole summary");
  });

  it("refuses a second summary of the same job while one runs, but lets the other kinds run beside it", async () => {
    const model = scriptedModel({ hold: true }, { pieces: ["The answer."] });
    const h = await harness(model);
    const { job } = await openProject(h, [line(0, "Hello.")]);
    const first = h.engine.summarize(job());
    await vi.waitFor(() => expect(model.calls).toHaveLength(1));
    expect(await h.engine.summarize(job())).toBe(false);
    expect(await h.engine.summarize(job(), "Another {transcript}")).toBe(false);
    expect(await h.engine.ask(job(), "Who spoke?")).toBe(true);
    expect(model.calls.map((c) => c.kind)).toEqual(["stream", "stream"]);
    model.releaseAll();
    expect(await first).toBe(true);
    expect(job().summary).toBe("released");
  });

  it.each<[string, AiSettings["tasks"]["summary"]["prompt"] | undefined, Segment[]]>([
    ["a blank prompt", "  \n ", [line(0, "Hello.")]],
    ["a job without segments", undefined, []],
  ])("does nothing for %s", async (_, prompt, segments) => {
    const model = scriptedModel();
    const h = await harness(model);
    const { job } = await openProject(h, segments);
    expect(await h.engine.summarize(job(), prompt)).toBe(false);
    expect(model.calls).toEqual([]);
    expect(h.states).toEqual([]);
  });

  it.each<[string, Reply, string]>([
    ["a failed request keeps its own text", { failure: new Error("Ollama: 500 Internal Server Error · boom") }, "Ollama: 500 Internal Server Error · boom"],
    ["an answer of white space", { pieces: ["  ", "\n"] }, "Could not create summary"],
  ])("on failure (%s) keeps the previous summary, stores the error and tells the user", async (_, reply, error) => {
    const model = scriptedModel(reply);
    const h = await harness(model);
    const { job, path } = await openProject(h, [line(0, "Hello.")], { summary: "Old summary" });
    expect(await h.engine.summarize(job())).toBe(false);
    expect(job().summary).toBe("Old summary");
    expect((await savedProject(h, path)).summary).toBeUndefined(); // never rewritten
    expect(h.engine.state().errors).toEqual({ [job().projectKey]: error });
    expect(h.notices).toEqual([["error", "Could not create summary"]]);
    expect(h.logged).toEqual(["summarize failed:"]);
    expect(h.engine.state()).toMatchObject({ pending: {}, drafts: {} });
  });

  it("a failed part discards the map step's answers and stores nothing", async () => {
    const model = scriptedModel("first", { failure: new Error("refused") });
    const h = await harness(model, (s) => (s.connection.contextTokens = 4096));
    const { job } = await openProject(h, longTranscript(20_000));
    expect(await h.engine.summarize(job())).toBe(false);
    expect(model.calls).toHaveLength(2);
    expect(job().summary).toBeUndefined();
    expect(h.engine.state()).toMatchObject({ progress: {}, errors: { [job().projectKey]: "refused" } });
  });

  it("a cancelled summary ends quietly and may be started again", async () => {
    const model = scriptedModel({ hold: true }, "Done.");
    const h = await harness(model);
    const { job } = await openProject(h, [line(0, "Hello.")]);
    const running = h.engine.summarize(job());
    await vi.waitFor(() => expect(model.calls).toHaveLength(1));
    h.engine.cancel(job().projectKey, "summary");
    expect(await running).toBe(false);
    expect(h.notices).toEqual([]);
    expect(h.engine.state()).toMatchObject({ pending: {}, errors: {} });
    expect(await h.engine.summarize(job())).toBe(true);
    expect(job().summary).toBe("Done.");
  });
});

describe("automatic summaries", () => {
  it.each<[string, boolean, number]>([
    ["switched on", true, 1],
    ["switched off", false, 0],
  ])("summarise a transcription that finishes while %s, once", async (_, autoOnFinish, requests) => {
    const model = scriptedModel("Auto summary.");
    const h = await harness(model, (s) => (s.tasks.summary.autoOnFinish = autoOnFinish));
    const stop = h.engine.watchQueue();
    h.runner.enqueue([{ name: "a.wav", path: "/media/a.wav" }]);
    await vi.waitFor(() => expect(h.runner.state().jobs[0]?.status).toBe("running"));
    h.finishTranscription([line(0, "Hello there.")]);
    await h.runner.start();
    await vi.waitFor(() => expect(h.engine.state().pending).toEqual({}));
    expect(model.calls).toHaveLength(requests);
    expect(h.runner.state().jobs[0].summary).toBe(autoOnFinish ? "Auto summary." : undefined);
    stop();
  });

  it("leave transcripts opened from disk alone", async () => {
    const model = scriptedModel();
    const h = await harness(model, (s) => (s.tasks.summary.autoOnFinish = true));
    const stop = h.engine.watchQueue();
    await openProject(h, [line(0, "Hello.")]);
    expect(model.calls).toEqual([]);
    stop();
  });
});

describe("ask", () => {
  it("sends the transcript, the earlier questions and the question, and appends each answer to the saved thread", async () => {
    const model = scriptedModel("Yes, *twice*.", " On Monday. ", "Nobody.");
    const h = await harness(model);
    const { job, path } = await openProject(h, [line(0, "I was there.", 0), line(1, "Objection!", 1)], { speakerNames: { "1": "Defensor Navarro" } });
    expect(await h.engine.ask(job(), "  Was she there?  ")).toBe(true);
    expect(model.calls[0].prompt).toBe(
      "Answer the question about this transcript in American English, using markdown. Be direct and specific; quote the transcript where it helps. If the transcript does not say, say so.\n\n" +
        'Transcript:\n"""\n[Speaker 1] I was there.\n[Defensor Navarro] Objection!\n\n"""\n\n' +
        "Question: Was she there?",
    );
    expect(await h.engine.ask(job(), "When?")).toBe(true);
    expect(await h.engine.ask(job(), "Who objected?")).toBe(true);
    expect(model.calls[2].prompt).toContain(
      '"""\n\nEarlier questions:\nQ: Was she there?\nA: Yes, *twice*.\n\nQ: When?\nA: On Monday.\n\nQuestion: Who objected?',
    );
    const thread = [
      { question: "Was she there?", answer: "Yes, *twice*." },
      { question: "When?", answer: "On Monday." },
      { question: "Who objected?", answer: "Nobody." },
    ];
    expect(job().thread).toEqual(thread);
    expect((await savedProject(h, path)).thread).toEqual(thread);
  });

  it("shows the answer while it streams and refuses a second question meanwhile", async () => {
    const model = scriptedModel({ hold: true });
    const h = await harness(model);
    const { job } = await openProject(h, [line(0, "Hello.")]);
    const first = h.engine.ask(job(), "One?");
    await vi.waitFor(() => expect(model.calls).toHaveLength(1));
    expect(await h.engine.ask(job(), "Two?")).toBe(false);
    expect(await h.engine.ask(job(), "   ")).toBe(false);
    expect(h.engine.state()).toMatchObject({ asking: { [job().projectKey]: "One?" }, answerDrafts: { [job().projectKey]: "" } });
    model.releaseAll();
    expect(await first).toBe(true);
    expect(h.engine.state()).toMatchObject({ asking: {}, answerDrafts: {} });
  });

  it.each<[string, Reply, Harness["notices"][number]]>([
    ["a failed request", { failure: new Error("OpenAI: 401 Unauthorized") }, ["error", "Could not get an answer", "OpenAI: 401 Unauthorized"]],
    ["an empty answer", { pieces: [" "] }, ["error", "Could not get an answer"]],
  ])("after %s keeps the thread, stores no error and tells the user why", async (_, reply, notice) => {
    const model = scriptedModel(reply);
    const h = await harness(model);
    const earlier = [{ question: "Q1", answer: "A1" }];
    const { job } = await openProject(h, [line(0, "Hello.")], { thread: earlier });
    expect(await h.engine.ask(job(), "Q2")).toBe(false);
    expect(job().thread).toEqual(earlier);
    expect(h.notices).toEqual([notice]);
    expect(h.logged).toEqual(["ask failed:"]);
    expect(h.engine.state().errors).toEqual({});
  });

  it("a question stays the project's until it is answered: failed, it is still there to send again", async () => {
    const model = scriptedModel({ failure: new Error("OpenAI: 500 Internal Server Error") }, "The judge.");
    const h = await harness(model);
    const { job } = await openProject(h, [line(0, "Hello.")]);
    h.engine.setQuestion(job().projectKey, "Who spoke?");
    expect(await h.engine.ask(job(), "Who spoke?")).toBe(false);
    expect(h.engine.state().questions).toEqual({ [job().projectKey]: "Who spoke?" });
    expect(await h.engine.ask(job(), "Who spoke?")).toBe(true);
    expect(h.engine.state().questions).toEqual({});
  });

  it("an entry removed while an answer streams stays removed", async () => {
    const model = scriptedModel({ hold: true });
    const h = await harness(model);
    const { job, path } = await openProject(h, [line(0, "Hello.")], { thread: [{ question: "Q1", answer: "A1" }] });
    const asking = h.engine.ask(job(), "Q2");
    await vi.waitFor(() => expect(model.calls).toHaveLength(1));
    h.engine.removeThreadEntry(job(), 0);
    model.releaseAll();
    expect(await asking).toBe(true);
    expect(job().thread).toEqual([{ question: "Q2", answer: "released" }]);
    h.engine.removeThreadEntry(job(), 0);
    expect(job().thread).toEqual([]);
    expect(await savedProject(h, path)).not.toHaveProperty("thread");
  });
});

describe("results follow their project", () => {
  /** Opens the project at `path` again, as the recents list does; answers the job. */
  async function reopen(h: Harness, path: string) {
    const id = h.runner.hydrate((await h.store.readProject(path))!, path, null, "file")!;
    return () => h.runner.state().jobs.find((j) => j.id === id)!;
  }

  it.each<[string, (h: Harness) => Promise<unknown>]>([
    ["New", async (h) => h.runner.reset()],
    ["opening another project", (h) => openProject(h, [line(0, "Other.")])],
  ])("a summary, an analysis and an answer that arrive after %s are written to their project", async (_name, leave) => {
    const model = scriptedModel({ hold: true }, { hold: true }, { hold: true, text: analysisAnswer("A short hearing.") });
    const h = await harness(model);
    const { job, path } = await openProject(h, [line(0, "Hello.")]);
    const left = job();
    const summary = h.engine.summarize(left);
    const question = h.engine.ask(left, "Who?");
    const analysis = h.engine.analyze(left);
    await vi.waitFor(() => expect(model.calls).toHaveLength(3));
    await leave(h);
    expect(h.runner.state().jobs.some((j) => j.id === left.id)).toBe(false);
    model.releaseAll();
    expect(await Promise.all([summary, question, analysis])).toEqual([true, true, true]);
    const stored = {
      summary: "released",
      thread: [{ question: "Who?", answer: "released" }],
      analysis: { structured: { overview: "A short hearing." } },
    };
    expect(await savedProject(h, path)).toMatchObject(stored);
    expect((await reopen(h, path))()).toMatchObject(stored);
  });

  it("a project opened again while its summary runs shows it running, then shows the result", async () => {
    const model = scriptedModel({ hold: true });
    const h = await harness(model);
    const { job, path } = await openProject(h, [line(0, "Hello.")]);
    const projectKey = job().projectKey;
    const summary = h.engine.summarize(job());
    await vi.waitFor(() => expect(model.calls).toHaveLength(1));
    await openProject(h, [line(0, "Other.")]);
    const again = await reopen(h, path);
    expect(again().projectKey).toBe(projectKey);
    expect(h.engine.state().pending[projectKey]).toBe(true);
    model.releaseAll();
    expect(await summary).toBe(true);
    expect(again().summary).toBe("released");
    expect((await savedProject(h, path)).summary).toBe("released");
  });
});

const analysisAnswer = (overview: string, timeline: Array<{ title: string; start?: number }> = []) =>
  JSON.stringify({ overview, timeline: timeline.map((e) => ({ ...e, description: "d", quote: "q" })) });

describe("analyze", () => {
  it("streams a transcript that fits, and stores the read analysis", async () => {
    const answer = "```json\n" + analysisAnswer("A short hearing.", [{ title: "Opening", start: 1 }]) + "\n```";
    const model = scriptedModel({ pieces: [answer.slice(0, 10), answer.slice(10)] });
    const h = await harness(model);
    const { job, path } = await openProject(h, [line(0, "Hello.", 0)]);
    expect(await h.engine.analyze(job())).toBe(true);
    expect(model.calls.map((c) => c.kind)).toEqual(["stream"]);
    expect(model.calls[0].prompt).toContain('Transcript:\n"""\n[00:00:00-00:00:04] [Speaker 1] Hello.\n"""');
    expect(h.states.map((s) => s.analysisDrafts[job().projectKey]).filter(Boolean)[0]).toBe(answer.slice(0, 10));
    const stored = (await savedProject(h, path)).analysis as { raw: string; structured: { overview: string } };
    expect(stored.structured.overview).toBe("A short hearing.");
    expect(JSON.parse(stored.raw)).toEqual(stored.structured);
    expect(h.engine.state()).toMatchObject({ analysisPending: {}, analysisDrafts: {}, showAnalysis: job().projectKey });
  });

  it("asks the parts one after another, skips an unreadable one and merges the rest", async () => {
    const model = scriptedModel(analysisAnswer("A", [{ title: "late", start: 30 }]), "I cannot.", analysisAnswer("C", [{ title: "early", start: 10 }]));
    const h = await harness(model, (s) => (s.connection.contextTokens = 4096));
    const { job } = await openProject(h, longTranscript(12_000));
    const done = await h.engine.analyze(job());
    expect(model.calls.map((c) => c.kind)).toEqual(["ask", "ask", "ask"]);
    expect(done).toBe(true);
    const progress = h.states.map((s) => s.analysisProgress[job().projectKey]).filter(Boolean);
    expect([...new Set(progress.map((p) => `${p.done}/${p.total}`))]).toEqual(["0/3", "1/3", "2/3", "3/3"]);
    const structured = job().analysis!.structured as { overview: string; timeline: Array<{ title: string }> };
    expect(structured.overview).toBe("A\n\nC");
    expect(structured.timeline.map((e) => e.title)).toEqual(["early", "late"]);
  });

  it("fails on an unreadable answer and keeps the previous analysis", async () => {
    const model = scriptedModel("Sorry, no JSON here.");
    const h = await harness(model);
    const { job } = await openProject(h, [line(0, "Hello.")]);
    expect(await h.engine.analyze(job())).toBe(false);
    expect(h.engine.state().analysisErrors).toEqual({ [job().projectKey]: "Could not complete the analysis" });
    expect(h.notices).toEqual([["error", "Could not complete the analysis"]]);
    expect(h.logged).toEqual(["hearing analysis failed:"]);
  });
});

describe("participants", () => {
  const answer = JSON.stringify({
    participants: [
      { speakerId: 0, role: "Judge ", label: "Juez Ferrer", confidence: "high" },
      { speakerId: 2, role: "defense", fullName: "Sergio Navarro", confidence: "medium" },
      { speakerId: 3, role: "witness", label: "Testigo", confidence: "low" },
    ],
  });

  it("suggests names from the opening, and applying them keeps the other speakers' names", async () => {
    const model = scriptedModel(answer);
    const h = await harness(model);
    const { job, path } = await openProject(h, [line(0, "Preside el Juez Ferrer.", 0), line(1, "Buenos días.", 1)], { speakerNames: { "1": "Fiscal" } });
    expect(await h.engine.identifyParticipants(job())).toBe(true);
    expect(model.calls[0]).toMatchObject({ kind: "ask" });
    expect(model.calls[0].prompt).toContain("[00:00:00] [Speaker 0] Preside el Juez Ferrer.\n[00:00:05] [Speaker 1] Buenos días.\n\"\"\"");
    expect(h.engine.state().suggestedSpeakers[job().projectKey].participants.map((p) => p.label)).toEqual(["Juez Ferrer", "Sergio Navarro"]);
    expect(h.notices).toEqual([["success", "Identified participants"]]);
    h.engine.applySuggestedSpeakers(job());
    expect(job().speakerNames).toEqual({ "0": "Juez Ferrer", "1": "Fiscal", "2": "Sergio Navarro" });
    expect((await savedProject(h, path)).speakerNames).toEqual({ "0": "Juez Ferrer", "1": "Fiscal", "2": "Sergio Navarro" });
    expect(h.engine.state().suggestedSpeakers).toEqual({});
    expect(h.notices.at(-1)).toEqual(["success", "Operation succeeded."]);
  });

  it.each<[string, Reply, NoticeKind, string]>([
    ["nobody identified", '{"participants":[]}', "info", "No participants were clearly identified in opening statements."],
    ["an unreadable answer", "no idea", "info", "No participants were clearly identified in opening statements."],
    ["a failed request", { failure: new Error("down") }, "error", "Could not identify participants"],
  ])("with %s makes no suggestion", async (_, reply, kind, message) => {
    const model = scriptedModel(reply);
    const h = await harness(model);
    const { job } = await openProject(h, [line(0, "Hello.")]);
    expect(await h.engine.identifyParticipants(job())).toBe(false);
    expect(h.notices).toEqual([[kind, message]]);
    expect(h.engine.state()).toMatchObject({ suggestedSpeakers: {}, identifyingSpeakers: {} });
  });

  it("is refused while the summary task is switched off", async () => {
    const model = scriptedModel(answer);
    const h = await harness(model, (s) => (s.tasks.summary.enabled = false));
    const { job } = await openProject(h, [line(0, "Hello.")]);
    expect(await h.engine.identifyParticipants(job())).toBe(false);
    expect(model.calls).toEqual([]);
  });
});
