import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DOCUMENTS_FOLDER, MemoryFileSystem } from "../projects/memoryFileSystem";
import { createProjectStore, type ProjectEntry, type ProjectStore } from "../projects/projectStore";
import {
  canOpenRecent,
  canReTranscribe,
  deleteQuestion,
  filterRecents,
  inProgressBarWidth,
  inProgressJobs,
  inProgressStatus,
  openFailedToast,
  openRecent,
  recentFolder,
  recentRename,
  recentRowName,
  recentsEmptyText,
  recentSource,
  reTranscribeItem,
  relativeTime,
  showsRecentsSearch,
  visibleRecents,
  type RecentRename,
  type SidebarJob,
} from "./recents";
import { UNKNOWN_CREATED_AT } from "../projects/projectFormat";

describe("relativeTime", () => {
  const now = new Date(2026, 11, 14, 20, 0, 0);
  const before = (ms: number) => new Date(now.getTime() - ms);
  const S = 1000;
  const M = 60 * S;
  const H = 60 * M;
  const D = 24 * H;
  it.each<[string, Date, string]>([
    ["the unknown date", new Date(UNKNOWN_CREATED_AT), ""],
    ["an invalid date", new Date("not a date"), ""],
    ["now", now, "just now"],
    ["59 seconds ago", before(59 * S), "just now"],
    ["a future date", before(-5 * D), "just now"],
    ["60 seconds ago", before(60 * S), "1m ago"],
    ["59 minutes 59 seconds ago", before(59 * M + 59 * S), "59m ago"],
    ["60 minutes ago", before(60 * M), "1h ago"],
    ["61 minutes ago", before(61 * M), "1h ago"],
    ["23 hours 59 minutes ago", before(23 * H + 59 * M), "23h ago"],
    ["24 hours ago", before(24 * H), "1d ago"],
    ["47 hours ago", before(47 * H), "1d ago"],
    ["6 days 23 hours ago", before(6 * D + 23 * H), "6d ago"],
    ["7 days ago", before(7 * D), "Dec 7"],
    ["earlier this year", new Date(2026, 0, 5, 9, 30), "Jan 5"],
    ["last year", new Date(2025, 11, 31, 23, 0), "Dec 31, 2025"],
  ])("%s", (_name, date, text) => {
    expect(relativeTime(date, now, "en-US", "en-US")).toBe(text);
  });

  it("speaks the interface language", () => {
    expect(relativeTime(before(3 * H), now, "es-ES")).toBe("hace 3 h");
  });
});

describe("searching the recents", () => {
  const names = ["Appeal hearing", "APPEAL review", "Deposition", "Mediation", "Bail", "Trial day 1", "Trial day 2", "Sentencing"];
  const entries = (list: string[]) => list.map((name) => ({ name }));

  it.each<[number, boolean]>([
    [0, false],
    [8, false],
    [9, true],
  ])("with %i recents the search field shows: %s", (count, shown) => {
    expect(showsRecentsSearch(count)).toBe(shown);
  });

  it.each<[string, string[]]>([
    ["", names],
    ["   ", names],
    [" appeal ", ["Appeal hearing", "APPEAL review"]],
    ["TRIAL DAY", ["Trial day 1", "Trial day 2"]],
    ["day 1", ["Trial day 1"]],
    ["hearing review", []],
    ["(", []],
  ])("%j keeps %j in order", (search, kept) => {
    expect(filterRecents(entries(names), search).map((entry) => entry.name)).toEqual(kept);
  });

  it("filters only while the field is offered", () => {
    expect(visibleRecents(entries(names), "appeal")).toHaveLength(8);
    expect(visibleRecents(entries([...names, "Closing"]), "appeal")).toHaveLength(2);
  });

  it.each<[number, number, string | null]>([
    [0, 0, "Transcripts you create appear here"],
    [9, 0, "No matches"],
    [9, 2, null],
  ])("%i recents, %i shown: %j", (count, shown, text) => {
    expect(recentsEmptyText(count, shown, "en-US")).toBe(text);
  });
});

describe("jobs in progress", () => {
  const job = (status: SidebarJob["status"], extra: Partial<SidebarJob> = {}): SidebarJob => ({
    id: `job-${status}`,
    name: status,
    status,
    progress: 0,
    ...extra,
  });

  it("lists the unsaved jobs not opened from a project, in queue order", () => {
    const jobs = [
      job("done", { id: "saved", savedPath: "/p/a/transcript.zuvo.json" }),
      job("running", { id: "run" }),
      job("done", { id: "opened", hydrated: true }),
      job("queued", { id: "wait" }),
      job("done", { id: "unsaved" }),
      job("error", { id: "failed" }),
    ];
    expect(inProgressJobs(jobs).map((j) => j.id)).toEqual(["run", "wait", "unsaved", "failed"]);
  });

  it.each<[string, SidebarJob, { text: string; spinner: boolean } | null, number | null]>([
    ["running, no stage yet", job("running"), { text: "Preparing…", spinner: true }, 2],
    ["running, reading audio", job("running", { stage: "reading_audio", progress: 40 }), { text: "Uploading audio…", spinner: true }, 2],
    ["running, transcribing", job("running", { stage: "transcribing", progress: 41.6 }), { text: "Transcribing 42%", spinner: true }, 41.6],
    ["running, transcribing at 0", job("running", { stage: "transcribing", progress: 0 }), { text: "Transcribing 0%", spinner: true }, 2],
    ["running, finishing", job("running", { stage: "finishing", progress: 97 }), { text: "Saving…", spinner: true }, 97],
    ["queued", job("queued"), { text: "Queued", spinner: false }, null],
    ["queued with a stage", job("queued", { stage: "reading_audio" }), { text: "Uploading audio…", spinner: false }, null],
    ["failed", job("error"), { text: "Error", spinner: false }, null],
    ["cancelled", job("cancelled"), { text: "Cancel", spinner: false }, null],
    ["finished", job("done"), null, null],
  ])("%s", (_name, j, status, bar) => {
    expect(inProgressStatus(j, "en-US")).toEqual(status);
    expect(inProgressBarWidth(j)).toBe(bar);
  });
});

describe("rows", () => {
  const entry = { path: "/p/Hearing-20261214-100000/transcript.zuvo.json", name: "Hearing" };
  it.each<[string, { savedPath?: string; name: string } | null, string]>([
    ["the active entry shows the name being typed", { savedPath: entry.path, name: "Hearing of Ma" }, "Hearing of Ma"],
    ["another entry keeps its name", { savedPath: "/p/other/transcript.zuvo.json", name: "Other" }, "Hearing"],
    ["an unsaved selected job", { name: "Record-take" }, "Hearing"],
    ["nothing selected", null, "Hearing"],
  ])("%s", (_name, selected, shown) => {
    expect(recentRowName(entry, selected)).toBe(shown);
  });

  it.each<[boolean, string | null, boolean, boolean]>([
    [false, "/media/a.wav", true, true],
    [true, "/media/a.wav", false, false],
    [false, null, true, false],
  ])("running %s, source %j: opens %s, re-transcribes %s", (running, source, opens, reTranscribes) => {
    expect(canOpenRecent(running)).toBe(opens);
    expect(canReTranscribe(running, source)).toBe(reTranscribes);
  });

  it("re-transcribes under the entry's own name, as an imported file", () => {
    expect(reTranscribeItem(entry, "/media/a.wav")).toEqual({ path: "/media/a.wav", projectName: "Hearing", source: "file" });
  });

  it.each<[string, string]>([
    ["/p/Hearing-20261214-100000/transcript.zuvo.json", "/p/Hearing-20261214-100000"],
    ["/p/Old hearing.zuvo.json", "/p"],
  ])("shows %j in %j", (path, folder) => {
    expect(recentFolder({ path })).toBe(folder);
  });

  it("asks before deleting, naming the transcript", () => {
    expect(deleteQuestion("Hearing", "en-US")).toEqual({
      title: "Delete transcript",
      message: "Delete “Hearing”? The transcript and its copy of the audio will be removed.",
      kind: "warning",
    });
  });
});

describe("recentRename", () => {
  const entry = { path: "/p/a/transcript.zuvo.json", name: "Hearing" };
  const holder = { id: "job-3", savedPath: entry.path };
  const other = { id: "job-4", savedPath: "/p/b/transcript.zuvo.json" };
  it.each<[string, string, Array<{ id: string; savedPath?: string }>, RecentRename]>([
    ["a new name, no job holds it", " Appeal ", [other], { kind: "project", name: "Appeal" }],
    ["a new name, a job holds it", "Appeal", [other, holder], { kind: "job", jobId: "job-3", name: "Appeal" }],
    ["blank", "   ", [holder], { kind: "none" }],
    ["the same name", " Hearing ", [holder], { kind: "none" }],
    ["the same name in other case", "hearing", [], { kind: "project", name: "hearing" }],
  ])("%s", (_name, typed, jobs, decision) => {
    expect(recentRename(typed, entry, jobs)).toEqual(decision);
  });
});

describe("opening and sources", () => {
  const PROJECTS = `${DOCUMENTS_FOLDER}/Zuvo`;
  let fs: MemoryFileSystem;
  let store: ProjectStore;
  let warn: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    fs = new MemoryFileSystem();
    store = createProjectStore({ files: fs, projectsPath: () => null });
    warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => warn.mockRestore());

  function addProject(folder: string, content: Record<string, unknown>): ProjectEntry {
    const path = `${PROJECTS}/${folder}/transcript.zuvo.json`;
    fs.addFile(path, JSON.stringify({ name: "Hearing", segments: [], sourcePath: "", ...content }));
    return { path, name: folder.replace(/-\d{8}-\d{6}$/, ""), createdAt: new Date(0) };
  }

  it("opens a project under its folder's name, with its media copy", async () => {
    const entry = addProject("Appeal-20261214-100000", { name: "Old name", audioFile: "audio.wav" });
    fs.addFile(`${PROJECTS}/Appeal-20261214-100000/audio.wav`, "RIFF");
    const { opened } = await openRecent(store, entry);
    expect(opened?.project.name).toBe("Appeal");
    expect(opened?.metadataPath).toBe(entry.path);
    expect(opened?.mediaCopyPath).toBe(`${PROJECTS}/Appeal-20261214-100000/audio.wav`);
  });

  const BROKEN = `${PROJECTS}/Broken-20261214-100000/transcript.zuvo.json`;
  it.each<[string, () => void, string, string]>([
    [
      "broken JSON",
      () => fs.addFile(BROKEN, "{ not json"),
      "The project file is damaged: it is not valid JSON.",
      "El archivo del proyecto está dañado: no es JSON válido.",
    ],
    [
      "no list of lines",
      () => fs.addFile(BROKEN, JSON.stringify({ name: "Broken", segments: "none" })),
      "The project file is damaged: it has no name or no list of lines.",
      "El archivo del proyecto está dañado: le falta el nombre o la lista de líneas.",
    ],
    [
      "a file gone since the listing",
      () => {},
      `The project file cannot be read: failed to open file \`${BROKEN}\`: No such file or directory (os error 2)`,
      `No se puede leer el archivo del proyecto: failed to open file \`${BROKEN}\`: No such file or directory (os error 2)`,
    ],
  ])("opens nothing for %s and says why", async (_name, arrange, english, spanish) => {
    arrange();
    const result = await openRecent(store, { path: BROKEN, name: "Broken" });
    expect(result.opened).toBeNull();
    if (result.opened !== null) return;
    expect(openFailedToast("Broken", result.problem, "en-US")).toEqual({ title: "Could not open “Broken”", description: english });
    expect(openFailedToast("Broken", result.problem, "es-ES")).toEqual({ title: "No se pudo abrir «Broken»", description: spanish });
    expect(await recentSource(store, (p) => fs.exists(p), BROKEN)).toBeNull();
  });

  it.each<[string, boolean, boolean, string | null]>([
    ["the source file when it exists", true, true, "/media/hearing.wav"],
    ["the media copy when the source was moved away", false, true, `${PROJECTS}/H-20261214-100000/audio.wav`],
    ["nothing without either", false, false, null],
  ])("re-transcribes %s", async (_name, sourceThere, copyThere, expected) => {
    const entry = addProject("H-20261214-100000", { sourcePath: "/media/hearing.wav", audioFile: "audio.wav" });
    if (sourceThere) fs.addFile("/media/hearing.wav", "RIFF");
    if (copyThere) fs.addFile(`${PROJECTS}/H-20261214-100000/audio.wav`, "RIFF");
    expect(await recentSource(store, (p) => fs.exists(p), entry.path)).toBe(expected);
  });

  it("counts a failed existence check as missing, with a warning", async () => {
    const entry = addProject("H-20261214-100000", { sourcePath: "/media/hearing.wav", audioFile: "audio.wav" });
    fs.addFile("/media/hearing.wav", "RIFF");
    fs.addFile(`${PROJECTS}/H-20261214-100000/audio.wav`, "RIFF");
    const failing = async () => {
      throw new Error("denied");
    };
    expect(await recentSource(store, failing, entry.path)).toBe(`${PROJECTS}/H-20261214-100000/audio.wav`);
    expect(warn).toHaveBeenCalledWith("failed to check source file:", expect.any(Error));
  });
});
