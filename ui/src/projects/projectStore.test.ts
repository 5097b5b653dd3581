import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { DOCUMENTS_FOLDER, MemoryFileSystem } from "./memoryFileSystem";
import { ProjectSaveError, TRANSCRIPTS_CHANGED_EVENT, createProjectStore, notifyTranscriptsChanged, type ProjectStore } from "./projectStore";

// Stamps are local time: run in a zone that is not UTC (UTC−3, no daylight saving).
beforeAll(() => vi.stubEnv("TZ", "America/Sao_Paulo"));
afterAll(() => vi.unstubAllEnvs());

const PROJECTS = `${DOCUMENTS_FOLDER}/Zuvo`;
const NOW = new Date("2025-03-04T09:15:00.000Z"); // 20250304-061500 local
const NOW_STAMP = "20250304-061500";
const NOW_MS = NOW.getTime();

let fs: MemoryFileSystem;
let store: ProjectStore;
let projectsSetting: string | null;

beforeEach(() => {
  fs = new MemoryFileSystem();
  projectsSetting = null;
  store = createProjectStore({ files: fs, now: () => NOW, projectsPath: () => projectsSetting });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const record = (extra: Record<string, unknown> = {}) => JSON.stringify({ name: "Hearing", segments: [], ...extra }, null, "\t");
const read = (path: string) => JSON.parse(fs.fileText(path) ?? "null");
/** Adds a folder project and answers its metadata path. */
function addProject(folder: string, extra: Record<string, unknown> = {}, root = PROJECTS): string {
  const path = `${root}/${folder}/transcript.zuvo.json`;
  fs.addFile(path, record(extra));
  return path;
}
const recording = { name: "Record-take", projectsPath: null, moveSourceMedia: true, segments: [], modelPath: "elevenlabs:scribe_v2" };

describe("createProject", () => {
  it("moves a recording into a new project folder and writes the metadata file exactly", async () => {
    fs.addFile("/tmp/rec/take.wav", "RIFF");
    const created = await store.createProject({ ...recording, sourcePath: "/tmp/rec/take.wav", language: "es-US" });

    const folder = `${PROJECTS}/Record-take-${NOW_STAMP}`;
    expect(created).toEqual({ recordPath: `${folder}/transcript.zuvo.json`, mediaPath: `${folder}/audio.wav` });
    expect(fs.fileText(`${folder}/audio.wav`)).toBe("RIFF");
    expect(fs.has("/tmp/rec/take.wav")).toBe(false);
    expect(fs.pathsBelow(folder)).toEqual([`${folder}/audio.wav`, `${folder}/transcript.zuvo.json`]);
    expect(fs.fileText(`${folder}/transcript.zuvo.json`)).toBe(
      `{\n\t"version": 1,\n\t"name": "Record-take",\n\t"sourcePath": "${folder}/audio.wav",\n\t"createdAt": "2025-03-04T09:15:00.000Z",\n` +
        `\t"language": "es-US",\n\t"modelPath": "elevenlabs:scribe_v2",\n\t"segments": [],\n\t"audioFile": "audio.wav"\n}`,
    );
  });

  it.each([
    ["an imported file is copied and stays", "/m/Talk.MP3", {}, "audio.MP3", "/m/Talk.MP3"],
    ["an imported file without an extension gets no copy", "/m/Talk", {}, undefined, "/m/Talk"],
    ["an extension of 12 letters gets no copy", "/m/Talk.abcdefghijkl", {}, undefined, "/m/Talk.abcdefghijkl"],
    ["a failed copy of an imported file keeps its source path", "/m/Talk.wav", { failCopy: true }, undefined, "/m/Talk.wav"],
  ])("%s", async (_, source, { failCopy }: { failCopy?: boolean }, audioFile, sourcePath) => {
    fs.addFile(source, "media");
    if (failCopy) fs.failOn("copyFile", source);
    const created = await store.createProject({ name: "Talk", sourcePath: source, projectsPath: null, moveSourceMedia: false, segments: [] });
    const folder = `${PROJECTS}/Talk-${NOW_STAMP}`;
    const saved = read(`${folder}/transcript.zuvo.json`);
    expect(saved.audioFile).toBe(audioFile);
    expect(saved.sourcePath).toBe(sourcePath);
    expect(saved.modelPath).toBeNull();
    expect(created?.mediaPath).toBe(audioFile ? `${folder}/${audioFile}` : source);
    expect(fs.has(source)).toBe(true);
  });

  it.each([
    ["without a usable extension", "/tmp/rec/take", () => {}, "Zuvo-created media has no usable extension: /tmp/rec/take"],
    ["when the copy fails", "/tmp/rec/take.wav", () => fs.failOn("copyFile", "/tmp/rec/take.wav"), "copyFile `/tmp/rec/take.wav`: injected failure"],
    ["when the metadata file cannot be written", "/tmp/rec/take.wav", () => fs.failOn("writeTextFile", (p) => p.includes(".tmp-")), /^writeTextFile `.*`: injected failure$/],
    ["when the projects folder cannot be made", "/tmp/rec/take.wav", () => fs.failOn("mkdir", PROJECTS), `mkdir \`${PROJECTS}\`: injected failure`],
  ])("a recording %s is not saved, says where and why, leaves no folder and keeps its media", async (_, source, inject, reason) => {
    fs.addFile(source, "RIFF");
    fs.addFolder(PROJECTS);
    inject();
    const failure = await store.createProject({ ...recording, sourcePath: source }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ProjectSaveError);
    expect(failure).toMatchObject({ folder: PROJECTS, reason: expect.stringMatching(reason) });
    expect(fs.pathsBelow(PROJECTS)).toEqual([]);
    expect(fs.fileText(source)).toBe("RIFF");
  });

  it("leaves the source where it is when its owner removes it after checking the copy", async () => {
    fs.addFile("/tmp/rec/take.wav", "RIFF");
    const created = await store.createProject({ ...recording, sourcePath: "/tmp/rec/take.wav", keepSource: true });
    const folder = `${PROJECTS}/Record-take-${NOW_STAMP}`;
    expect(created).toEqual({ recordPath: `${folder}/transcript.zuvo.json`, mediaPath: `${folder}/audio.wav` });
    expect(read(created.recordPath)).toMatchObject({ sourcePath: `${folder}/audio.wav`, audioFile: "audio.wav" });
    expect(fs.fileText("/tmp/rec/take.wav")).toBe("RIFF");
  });

  it("keeps the project when the recording's source cannot be removed", async () => {
    fs.addFile("/tmp/rec/take.wav", "RIFF");
    fs.failOn("remove", "/tmp/rec/take.wav");
    expect(await store.createProject({ ...recording, sourcePath: "/tmp/rec/take.wav" })).not.toBeNull();
    expect(fs.has(`${PROJECTS}/Record-take-${NOW_STAMP}/audio.wav`)).toBe(true);
  });

  it.each([
    [["Hearing", "Hearing", "Hearing"], ["Hearing", "Hearing-2", "Hearing-3"]],
    [["...", " "], ["transcript", "transcript-2"]],
    [["x".repeat(300)], ["x".repeat(120)]],
    [["Session 10.30", "a/b"], ["Session 10", "a-b"]],
  ])("names folders %j as %j, numbering collisions from 2", async (names, folderNames) => {
    for (const name of names) {
      expect(await store.createProject({ name, sourcePath: "", projectsPath: "/data/projects", moveSourceMedia: false, segments: [] })).not.toBeNull();
    }
    const listed = await store.listProjects("/data/projects");
    expect(listed.map((entry) => entry.name).sort()).toEqual([...folderNames].sort());
    expect(listed.map((entry) => entry.path).sort()).toEqual(folderNames.map((n) => `/data/projects/${n}-${NOW_STAMP}/transcript.zuvo.json`).sort());
    // The stored name is the caller's, not the folder's.
    expect(read(listed[0].path).name).toBe(names[0]);
  });

  it("fails when the project folder cannot be made for another reason than a collision", async () => {
    fs.addFolder(PROJECTS);
    fs.failOn("mkdir", (p) => p.startsWith(`${PROJECTS}/`));
    await expect(store.createProject({ name: "A", sourcePath: "", projectsPath: null, moveSourceMedia: false, segments: [] })).rejects.toThrow(ProjectSaveError);
    expect(fs.pathsBelow(PROJECTS)).toEqual([]);
  });
});

describe("atomic write", () => {
  const F = `${PROJECTS}/Hearing-20240105-093000/transcript.zuvo.json`;
  const T = `${F}.tmp-${NOW_MS}-1`;
  const B = `${F}.bak-${NOW_MS}-1`;
  const inject: Record<string, () => void> = {
    "nothing fails": () => {},
    "the temporary file cannot be written": () => fs.failOn("writeTextFile", T),
    "the first replace fails, the second works": () => fs.failOn("rename", (from, to) => from === T && to === F, 1),
    "replacing fails every time": () => fs.failOn("rename", (from, to) => from === T && to === F),
    "the old file cannot be moved aside": () => {
      fs.failOn("rename", (from, to) => from === T && to === F, 1);
      fs.failOn("rename", (from, to) => from === F && to === B);
    },
    "the backup cannot be removed": () => {
      fs.failOn("rename", (from, to) => from === T && to === F, 1);
      fs.failOn("remove", B);
    },
  };

  it.each<[string, boolean, "old" | "new", string[]]>([
    ["nothing fails", true, "new", []],
    ["the temporary file cannot be written", false, "old", []],
    ["the first replace fails, the second works", true, "new", []],
    ["replacing fails every time", false, "old", []],
    ["the old file cannot be moved aside", false, "old", []],
    ["the backup cannot be removed", true, "new", [B]],
  ])("when %s: written %s, the file holds the %s text, left over %j", async (failure, written, text, leftovers) => {
    addProject("Hearing-20240105-093000", { summary: "old" });
    inject[failure]();
    expect(await store.updateProjectSummary(F, "new")).toBe(written);
    expect(read(F).summary).toBe(text);
    expect(fs.pathsBelow(`${PROJECTS}/Hearing-20240105-093000`)).toEqual([F, ...leftovers].sort());
  });

  it("keeps the old text in the backup when it cannot be put back", async () => {
    addProject("Hearing-20240105-093000", { summary: "old" });
    fs.failOn("rename", (_from, to) => to === F);
    expect(await store.updateProjectSummary(F, "new")).toBe(false);
    expect(fs.has(F)).toBe(false);
    expect(JSON.parse(fs.fileText(B)!).summary).toBe("old");
    expect(console.error).toHaveBeenCalledWith("failed to restore transcript metadata after write failure:", F, expect.anything());
  });

  it("gives every write its own temporary name", async () => {
    addProject("Hearing-20240105-093000");
    await store.updateProjectSummary(F, "a");
    await store.updateProjectSummary(F, "b");
    expect(fs.calls.filter((c) => c.startsWith("writeTextFile"))).toEqual([`writeTextFile ${T}`, `writeTextFile ${F}.tmp-${NOW_MS}-2`]);
  });
});

describe("updates", () => {
  const F = `${PROJECTS}/Hearing-20240105-093000/transcript.zuvo.json`;

  it("replaces one key, drops unknown keys and writes in the full key order", async () => {
    addProject("Hearing-20240105-093000", { thread: [{ question: "q", answer: "a" }], summary: "s", unknown: 1, audioFile: "audio.wav" });
    expect(await store.updateProjectSpeakerNames(F, { "0": "Judge" })).toBe(true);
    expect(await store.updateProjectAnalysis(F, { raw: "{}", structured: {} })).toBe(true);
    expect(Object.keys(read(F))).toEqual([
      "version", "name", "sourcePath", "createdAt", "modelPath", "audioFile", "segments", "speakerNames", "summary", "analysis", "thread",
    ]);
    expect(await store.updateProjectThread(F, [])).toBe(true);
    expect(read(F)).not.toHaveProperty("thread");
  });

  it.each([
    ["broken JSON", "{"],
    ["no segments", JSON.stringify({ name: "x" })],
  ])("leaves a file with %s alone", async (_, text) => {
    fs.addFile(F, text);
    expect(await store.updateProjectSegments(F, [{ start: 0, stop: 1, text: "a" }])).toBe(false);
    expect(await store.renameProject(F, "Other")).toBeNull();
    expect(await store.readProject(F)).toBeNull();
    expect(fs.fileText(F)).toBe(text);
  });

  it("runs the writes to one project in the order they were asked for", async () => {
    addProject("Hearing-20240105-093000");
    const segments = [{ start: 0, stop: 100, text: "Hello" }];
    const results = await Promise.all([
      store.updateProjectSegments(F, segments),
      store.updateProjectSummary(F, "first"),
      store.updateProjectSummary(F, "second"),
    ]);
    expect(results).toEqual([true, true, true]);
    expect(read(F)).toMatchObject({ segments, summary: "second" });
  });
});

describe("renameProject", () => {
  const OLD = `${PROJECTS}/Hearing-20240105-093000`;

  it("moves the folder under the new name with the same stamp and follows the media copy", async () => {
    fs.addFile(`${OLD}/audio.wav`, "RIFF");
    addProject("Hearing-20240105-093000", { sourcePath: `${OLD}/audio.wav`, audioFile: "audio.wav" });
    const renamed = await store.renameProject(`${OLD}/transcript.zuvo.json`, "Appeal.docx");
    const NEW = `${PROJECTS}/Appeal-20240105-093000`;
    expect(renamed).toEqual({
      path: `${NEW}/transcript.zuvo.json`,
      name: "Appeal",
      createdAt: new Date("2024-01-05T12:30:00.000Z"),
      mediaPath: `${NEW}/audio.wav`,
    });
    expect(fs.has(OLD)).toBe(false);
    expect(read(`${NEW}/transcript.zuvo.json`)).toMatchObject({ name: "Appeal", sourcePath: `${NEW}/audio.wav` });
  });

  it.each([
    ["a free name", [], "Appeal-20240105-093000"],
    ["a taken name", ["Appeal-20240105-093000"], "Appeal-2-20240105-093000"],
    ["two taken names", ["Appeal-20240105-093000", "Appeal-2-20240105-093000"], "Appeal-3-20240105-093000"],
  ])("picks %s", async (_, taken, folder) => {
    for (const name of taken) fs.addFolder(`${PROJECTS}/${name}`);
    addProject("Hearing-20240105-093000", { sourcePath: "/m/outside.wav" });
    const renamed = await store.renameProject(`${OLD}/transcript.zuvo.json`, "Appeal");
    expect(renamed).toMatchObject({ path: `${PROJECTS}/${folder}/transcript.zuvo.json`, mediaPath: "/m/outside.wav" });
    expect(read(renamed!.path).sourcePath).toBe("/m/outside.wav");
  });

  it("only rewrites the metadata file when the name stays", async () => {
    addProject("Hearing-20240105-093000", { name: "Hearing.wav" });
    const renamed = await store.renameProject(`${OLD}/transcript.zuvo.json`, "Hearing");
    expect(renamed?.path).toBe(`${OLD}/transcript.zuvo.json`);
    expect(read(`${OLD}/transcript.zuvo.json`).name).toBe("Hearing");
    expect(fs.calls.some((c) => c.startsWith(`rename ${OLD} `))).toBe(false);
  });

  it("gives a folder without a stamp a stamp of now", async () => {
    addProject("Loose");
    const renamed = await store.renameProject(`${PROJECTS}/Loose/transcript.zuvo.json`, "Final");
    expect(renamed?.path).toBe(`${PROJECTS}/Final-${NOW_STAMP}/transcript.zuvo.json`);
  });

  it.each([
    ["the folder is moved back", false],
    ["a failed move back is reported", true],
  ])("when the metadata file cannot be written %s", async (_, rollbackFails) => {
    const NEW = `${PROJECTS}/Appeal-20240105-093000`;
    addProject("Hearing-20240105-093000", { summary: "kept" });
    fs.failOn("writeTextFile", (p) => p.startsWith(`${NEW}/`));
    if (rollbackFails) fs.failOn("rename", (from) => from === NEW);
    expect(await store.renameProject(`${OLD}/transcript.zuvo.json`, "Appeal")).toBeNull();
    const folder = rollbackFails ? NEW : OLD;
    expect(read(`${folder}/transcript.zuvo.json`)).toMatchObject({ name: "Hearing", summary: "kept" });
    expect(fs.pathsBelow(folder)).toEqual([`${folder}/transcript.zuvo.json`]);
    if (rollbackFails) expect(console.error).toHaveBeenCalledWith("failed to roll back transcript project rename:", NEW, expect.anything());
  });
});

describe("legacy flat files", () => {
  it("are listed with folder projects, newest first, and nothing else is", async () => {
    addProject("B-20240105-093000");
    addProject("A-20240105-093000");
    addProject("New-20250101-080000");
    fs.addFile(`${PROJECTS}/Old-20230101-080000.zuvo.json`, record());
    fs.addFile(`${PROJECTS}/notes.zuvo.json`, "{ broken");
    fs.addFile(`${PROJECTS}/transcript.zuvo.json`, record());
    fs.addFile(`${PROJECTS}/Hearing-20240105-093000.zuvo.json.tmp-1-1`, record());
    fs.addFile(`${PROJECTS}/Hearing-20240105-093000.pdf`, "%PDF");
    fs.addFolder(`${PROJECTS}/Empty-20240105-093000`);
    fs.addFile(`${PROJECTS}/Half-20240105-093000/transcript.zuvo.json.tmp-1-1`, record());
    const listed = await store.listProjects(null);
    expect(listed.map(({ name, path, createdAt }) => [name, path.slice(PROJECTS.length + 1), createdAt.toISOString()])).toEqual([
      ["New", "New-20250101-080000/transcript.zuvo.json", "2025-01-01T11:00:00.000Z"],
      ["B", "B-20240105-093000/transcript.zuvo.json", "2024-01-05T12:30:00.000Z"],
      ["A", "A-20240105-093000/transcript.zuvo.json", "2024-01-05T12:30:00.000Z"],
      ["Old", "Old-20230101-080000.zuvo.json", "2023-01-01T11:00:00.000Z"],
      ["transcript", "transcript.zuvo.json", "1970-01-01T00:00:00.000Z"],
      ["notes", "notes.zuvo.json", "1970-01-01T00:00:00.000Z"],
    ]);
  });

  it("are read and updated in place", async () => {
    const path = `${PROJECTS}/Old-20230101-080000.zuvo.json`;
    fs.addFile(path, record({ audioFile: "Old.wav" }));
    expect(await store.updateProjectSegments(path, [{ start: 0, stop: 5, text: "a" }])).toBe(true);
    expect(await store.readProject(path)).toMatchObject({ name: "Hearing", audioFile: "Old.wav", segments: [{ text: "a" }] });
  });

  it.each([
    ["keeps the stamp", "Old-20230101-080000.zuvo.json", [], "New-20230101-080000.zuvo.json", "2023-01-01T11:00:00.000Z"],
    ["numbers a taken name", "Old-20230101-080000.zuvo.json", ["New-20230101-080000.zuvo.json"], "New-2-20230101-080000.zuvo.json", "2023-01-01T11:00:00.000Z"],
    ["stamps a name without a stamp", "notes.zuvo.json", [], `New-${NOW_STAMP}.zuvo.json`, NOW.toISOString()],
    ["never moves the projects folder", "transcript.zuvo.json", [], `New-${NOW_STAMP}.zuvo.json`, NOW.toISOString()],
  ])("renamed: %s", async (_, file, taken, target, createdAt) => {
    for (const name of taken) fs.addFile(`${PROJECTS}/${name}`, record());
    fs.addFile(`${PROJECTS}/${file}`, record({ sourcePath: `${PROJECTS}/media.wav`, audioFile: "media.wav" }));
    fs.addFile(`${PROJECTS}/media.wav`, "RIFF");
    const renamed = await store.renameProject(`${PROJECTS}/${file}`, "New");
    expect(renamed).toEqual({ path: `${PROJECTS}/${target}`, name: "New", createdAt: new Date(createdAt), mediaPath: `${PROJECTS}/media.wav` });
    expect(fs.has(`${PROJECTS}/${file}`)).toBe(false);
    expect(read(`${PROJECTS}/${target}`)).toMatchObject({ name: "New", sourcePath: `${PROJECTS}/media.wav` });
    expect(fs.fileText(`${PROJECTS}/media.wav`)).toBe("RIFF");
  });

  it("keeps a single file when the old one cannot be removed after a rename", async () => {
    const path = `${PROJECTS}/Old-20230101-080000.zuvo.json`;
    fs.addFile(path, record());
    fs.failOn("remove", path);
    expect(await store.renameProject(path, "New")).toBeNull();
    expect(fs.pathsBelow(PROJECTS)).toEqual([path]);
  });
});

describe("deletion", () => {
  const SIBLING = `${PROJECTS}/Other-20240105-093000/transcript.zuvo.json`;

  it.each<[string, () => string, string[]]>([
    [
      "a folder project goes with its media copy",
      () => {
        fs.addFile(`${PROJECTS}/Hearing-20240105-093000/audio.wav`, "RIFF");
        return addProject("Hearing-20240105-093000", { audioFile: "audio.wav" });
      },
      [],
    ],
    ["a folder project whose audioFile is '.'", () => addProject("Hearing-20240105-093000", { audioFile: "." }), []],
    ["a folder project whose audioFile is '..'", () => addProject("Hearing-20240105-093000", { audioFile: ".." }), []],
    [
      "a legacy file goes alone, its media stays",
      () => {
        fs.addFile(`${PROJECTS}/Old.wav`, "RIFF");
        fs.addFile(`${PROJECTS}/Old-20230101-080000.zuvo.json`, record({ audioFile: "Old.wav" }));
        return `${PROJECTS}/Old-20230101-080000.zuvo.json`;
      },
      [`${PROJECTS}/Old.wav`],
    ],
    [
      "a metadata file directly in the projects folder goes alone",
      () => {
        fs.addFile(`${PROJECTS}/notes.txt`, "keep");
        fs.addFile(`${PROJECTS}/transcript.zuvo.json`, record({ audioFile: ".." }));
        return `${PROJECTS}/transcript.zuvo.json`;
      },
      [`${PROJECTS}/notes.txt`],
    ],
    [
      "a path that climbs back into the projects folder",
      () => {
        fs.addFile(`${PROJECTS}/transcript.zuvo.json`, record());
        return `${PROJECTS}/Other-20240105-093000/../transcript.zuvo.json`;
      },
      [],
    ],
  ])("%s; nothing else is touched", async (_, setup, keptBesides) => {
    fs.addFile(SIBLING, record());
    fs.addFile(`${DOCUMENTS_FOLDER}/letter.txt`, "keep");
    const path = setup();
    expect(await store.deleteProject(path)).toBe(true);
    expect(fs.pathsBelow(PROJECTS).filter((p) => !p.startsWith(`${PROJECTS}/Other-`))).toEqual(keptBesides);
    expect(fs.has(SIBLING)).toBe(true);
    expect(fs.has(`${DOCUMENTS_FOLDER}/letter.txt`)).toBe(true);
  });

  it.each<[string, string, string | null, string]>([
    ["the chosen projects folder", "/data/projects/transcript.zuvo.json", "/data/projects", "/data/projects/keep.txt"],
    ["a chosen projects folder inside the default one", `${PROJECTS}/Mine/transcript.zuvo.json`, `${PROJECTS}/Mine`, `${PROJECTS}/Mine/keep.txt`],
    ["a folder outside any projects folder", "/home/user/transcript.zuvo.json", null, "/home/user/keep.txt"],
    ["a stampless folder outside", "/home/user/work/transcript.zuvo.json", null, "/home/user/work/keep.txt"],
  ])("a metadata file in %s removes only itself", async (_, path, setting, neighbour) => {
    projectsSetting = setting;
    fs.addFile(path, record({ audioFile: "." }));
    fs.addFile(neighbour, "keep");
    expect(await store.deleteProject(path)).toBe(true);
    expect(fs.has(path)).toBe(false);
    expect(fs.fileText(neighbour)).toBe("keep");
  });

  it.each<[string, string[], string[]]>([
    ["holding only the project", ["audio.wav", "transcript.zuvo.json.bak-1-1"], ["/old/projects/keep.txt"]],
    [
      "holding other files too",
      ["audio.wav", "letter.docx"],
      ["/old/projects/Hearing-20240105-093000", "/old/projects/Hearing-20240105-093000/letter.docx", "/old/projects/keep.txt"],
    ],
  ])("a stamped project folder outside the projects folder %s loses only the project's files", async (_, files, kept) => {
    const path = addProject("Hearing-20240105-093000", { audioFile: ".." }, "/old/projects");
    for (const name of files) fs.addFile(`/old/projects/Hearing-20240105-093000/${name}`, "x");
    fs.addFile("/old/projects/keep.txt", "keep");
    expect(await store.deleteProject(path)).toBe(true);
    expect(fs.pathsBelow("/old/projects")).toEqual(kept);
  });

  it("answers false for a project that is not there", async () => {
    expect(await store.deleteProject(`${PROJECTS}/Gone-20240105-093000/transcript.zuvo.json`)).toBe(false);
  });

  it("deletes all listed projects and counts the one that could not go", async () => {
    addProject("A-20240105-093000");
    addProject("B-20240105-093000");
    fs.addFile(`${PROJECTS}/Old-20230101-080000.zuvo.json`, record());
    fs.addFile(`${PROJECTS}/transcript.zuvo.json`, record());
    fs.addFile(`${PROJECTS}/export.pdf`, "%PDF");
    fs.failOn("remove", `${PROJECTS}/B-20240105-093000`);
    expect(await store.deleteAllProjects(null)).toEqual({ deleted: 3, failed: 1 });
    expect(fs.pathsBelow(PROJECTS)).toEqual([`${PROJECTS}/B-20240105-093000`, `${PROJECTS}/B-20240105-093000/transcript.zuvo.json`, `${PROJECTS}/export.pdf`]);
  });
});

describe("listing and the projects folder", () => {
  it("lists a missing folder as empty without making it", async () => {
    expect(await store.listProjects("/data/none")).toEqual([]);
    expect(await store.listProjects(null)).toEqual([]);
    expect(fs.has("/data/none")).toBe(false);
    expect(fs.has(PROJECTS)).toBe(false);
  });

  it("makes the folder on request, the default one for null or blank", async () => {
    expect(await store.ensureProjectsFolder(null)).toBe(PROJECTS);
    expect(await store.ensureProjectsFolder("  ")).toBe(PROJECTS);
    expect(await store.ensureProjectsFolder("/data/a/b")).toBe("/data/a/b");
    expect(fs.has(PROJECTS) && fs.has("/data/a/b")).toBe(true);
  });

  it("answers [] when the folder cannot be read", async () => {
    addProject("A-20240105-093000");
    fs.failOn("readDir", PROJECTS);
    expect(await store.listProjects(null)).toEqual([]);
  });
});

it.each<[string, unknown, boolean, string | null]>([
  ["a copy that exists", "audio.wav", true, `${PROJECTS}/A-20240105-093000/audio.wav`],
  ["a copy that is missing", "audio.wav", false, null],
  ["no copy", undefined, true, null],
  ["a name climbing out of the folder", "../../other.wav", true, `${PROJECTS}/A-20240105-093000/other.wav`],
  ["'..'", "..", true, null],
])("findMediaCopy: %s", async (_, audioFile, present, expected) => {
  const path = addProject("A-20240105-093000");
  if (present) {
    fs.addFile(`${PROJECTS}/A-20240105-093000/audio.wav`, "RIFF");
    fs.addFile(`${PROJECTS}/A-20240105-093000/other.wav`, "RIFF");
  }
  const project = { ...(await store.readProject(path))!, audioFile: audioFile as string | undefined };
  expect(await store.findMediaCopy(path, project)).toBe(expected);
});

it("announces changed transcripts with a window event", () => {
  const target = new EventTarget();
  vi.stubGlobal("window", target);
  const heard = vi.fn();
  target.addEventListener(TRANSCRIPTS_CHANGED_EVENT, heard);
  notifyTranscriptsChanged();
  expect(heard).toHaveBeenCalledTimes(1);
  vi.unstubAllGlobals();
});
