import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Segment as ProjectSegment } from "../projects/projectFormat";
import { ConfigStore, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { defaultAutoExport, type AutoExportSettings } from "../settings/settingsKeys";
import {
  commonFolder,
  countResults,
  exportTranscriptFiles,
  runAutoExport,
  type AutoExportDetails,
  type AutoExportFiles,
  type AutoExportJob,
  type AutoExportRendering,
  type FinishedJob,
} from "./autoExport";
import { renderTranscriptPdf } from "./pdfExport";

// The PDF renderer reads its fonts from the page's assets; its own tests render real documents.
vi.mock("./pdfExport", () => ({ renderTranscriptPdf: vi.fn() }));

/** Files in memory, with folders that refuse writing as a read-only folder does. */
function memoryFiles({ projects = "/home/ana/Documents/Zuvo", readOnly = [] as string[] } = {}) {
  const files = new Map<string, string | Uint8Array>();
  const folders = new Set<string>(["/"]);
  const parent = (path: string) => path.slice(0, path.lastIndexOf("/")) || "/";
  const refuse = (what: string, path: string) => {
    if (readOnly.some((folder) => path === folder || path.startsWith(`${folder}/`)))
      throw `${what} \`${path}\`: Permission denied (os error 13)`;
  };
  const makeFolder = (path: string) => {
    for (let at = path; at !== "/" && !folders.has(at); at = parent(at)) {
      refuse("failed to create directory", at);
      folders.add(at);
    }
  };
  const write = (path: string, data: string | Uint8Array) => {
    refuse("failed to open file", path);
    if (!folders.has(parent(path))) throw `failed to open file \`${path}\`: No such file or directory (os error 2)`;
    files.set(path, data);
  };
  const service: AutoExportFiles = {
    freePathBeside: async (media, suffix) => {
      const folder = parent(media);
      const name = media.slice(folder.length + 1);
      const stem = name.includes(".") ? name.slice(0, name.lastIndexOf(".")) : name;
      let candidate = `${folder}/${stem}${suffix}`;
      for (let n = 1; files.has(candidate); n++) candidate = `${folder}/${stem} (${n})${suffix}`;
      return candidate;
    },
    projectsFolder: async () => {
      makeFolder(projects);
      return projects;
    },
    join: async (folder, name) => `${folder.replace(/\/$/, "")}/${name}`,
    parent: async (path) => parent(path),
    exists: async (path) => files.has(path) || folders.has(path),
    makeFolder: async (path) => makeFolder(path),
    writeText: async (path, text) => write(path, text),
    writeBytes: async (path, bytes) => write(path, bytes),
  };
  return { service, files, folders, addFile: (path: string, data = "old") => (makeFolder(parent(path)), files.set(path, data)) };
}

const details: AutoExportDetails = {
  skipped: (names) => `already had ${names}`,
  fallback: "the recording's folder is read-only",
  undrawable: (characters) => `the PDF leaves out ${characters}`,
};
const rendering: AutoExportRendering = {
  direction: "ltr",
  theme: "light",
  showTimestamps: false,
  showSpeakers: true,
  speakerLabel: "Speaker",
  labels: { transcript: "Transcript", summary: "Summary" },
};
const job: AutoExportJob = {
  name: "talk.wav",
  mediaPath: "/rec/talk.wav",
  segments: [
    { start: 0, stop: 250, text: "Good morning.", speaker: 0 },
    { start: 250, stop: 400, text: "Please sit down.", speaker: 1 },
  ],
  summary: "",
  speakerNames: { "1": "Judge" },
};
const settings = (overrides: Partial<AutoExportSettings>): AutoExportSettings => ({ ...defaultAutoExport, ...overrides });

describe("exportTranscriptFiles", () => {
  it.each([
    {
      title: "beside the media, in the picked order",
      chosen: settings({ destination: "beside", formats: ["srt", "normal"] }),
      paths: ["/rec/talk.srt", "/rec/talk.txt"],
      folder: "/rec",
    },
    {
      title: "in the projects folder",
      chosen: settings({ destination: "projects", formats: ["vtt"] }),
      paths: ["/home/ana/Documents/Zuvo/talk.vtt"],
      folder: "/home/ana/Documents/Zuvo",
    },
    {
      title: "in a chosen folder that does not exist yet",
      chosen: settings({ destination: "folder", folder: "/out/court", formats: ["md", "csv"] }),
      paths: ["/out/court/talk.md", "/out/court/talk.csv"],
      folder: "/out/court",
    },
    {
      title: "in the projects folder while no folder is chosen",
      chosen: settings({ destination: "folder", folder: null, formats: ["json"] }),
      paths: ["/home/ana/Documents/Zuvo/talk.json"],
      folder: "/home/ana/Documents/Zuvo",
    },
    {
      title: "as WebVTT when the list is empty",
      chosen: settings({ destination: "beside", formats: [] }),
      paths: ["/rec/talk.vtt"],
      folder: "/rec",
    },
  ])("writes $title", async ({ chosen, paths, folder }) => {
    const fs = memoryFiles();
    const result = await exportTranscriptFiles(job, chosen, rendering, fs.service, details);
    expect(result).toEqual({ status: "exported", paths, formats: chosen.formats.length ? chosen.formats : ["vtt"], folder });
    expect([...fs.files.keys()].sort()).toEqual([...paths].sort());
  });

  it("renders each format with the job's names, and with both parts when the job has a summary", async () => {
    const fs = memoryFiles();
    const withSummary = { ...job, summary: "The hearing was adjourned." };
    await exportTranscriptFiles(withSummary, settings({ destination: "projects", formats: ["srt", "normal"] }), rendering, fs.service, details);
    expect(fs.files.get("/home/ana/Documents/Zuvo/talk.srt")).toBe(
      "1\n00:00:00,000 --> 00:00:02,500\n[Speaker 1] Good morning.\n\n2\n00:00:02,500 --> 00:00:04,000\n[Judge] Please sit down.\n\nNOTE Summary\nThe hearing was adjourned.",
    );
    expect(fs.files.get("/home/ana/Documents/Zuvo/talk.txt")).toBe(
      "Transcript\n\nSpeaker 1\nGood morning.\n\nJudge\nPlease sit down.\n\nSummary\n\nThe hearing was adjourned.",
    );
  });

  it("never replaces a file beside the media: the next free name is taken, whatever replace says", async () => {
    for (const replace of [false, true]) {
      const fs = memoryFiles();
      fs.addFile("/rec/talk.vtt");
      const result = await exportTranscriptFiles(job, settings({ destination: "beside", formats: ["vtt"], replace }), rendering, fs.service, details);
      expect(result).toMatchObject({ status: "exported", paths: ["/rec/talk (1).vtt"] });
      expect(fs.files.get("/rec/talk.vtt")).toBe("old");
    }
  });

  it("keeps existing files while replace is off: skipped when nothing was written, else exported with the names", async () => {
    const fs = memoryFiles();
    const chosen = settings({ destination: "projects", formats: ["vtt", "srt"], replace: false });
    await exportTranscriptFiles(job, settings({ ...chosen, formats: ["vtt"] }), rendering, fs.service, details);

    const partly = await exportTranscriptFiles(job, chosen, rendering, fs.service, details);
    expect(partly).toEqual({
      status: "exported",
      paths: ["/home/ana/Documents/Zuvo/talk.srt"],
      formats: ["srt"],
      folder: "/home/ana/Documents/Zuvo",
      detail: "already had talk.vtt",
    });
    const again = await exportTranscriptFiles(job, chosen, rendering, fs.service, details);
    expect(again).toEqual({ status: "skipped", paths: [], formats: [], folder: "/home/ana/Documents/Zuvo", detail: "already had talk.vtt, talk.srt" });
  });

  it("replaces existing files while replace is on", async () => {
    const fs = memoryFiles();
    fs.addFile("/out/talk.txt");
    const result = await exportTranscriptFiles(job, settings({ destination: "folder", folder: "/out", formats: ["normal"], replace: true }), rendering, fs.service, details);
    expect(result).toMatchObject({ status: "exported", paths: ["/out/talk.txt"] });
    expect(fs.files.get("/out/talk.txt")).toContain("Good morning.");
  });

  it("falls back to the projects folder with every format when the media's folder refuses writing", async () => {
    const fs = memoryFiles({ readOnly: ["/rec"] });
    const result = await exportTranscriptFiles(job, settings({ destination: "beside", formats: ["vtt", "docx"] }), rendering, fs.service, details);
    expect(result).toEqual({
      status: "fallback",
      paths: ["/home/ana/Documents/Zuvo/talk.vtt", "/home/ana/Documents/Zuvo/talk.docx"],
      formats: ["vtt", "docx"],
      folder: "/home/ana/Documents/Zuvo",
      detail: "the recording's folder is read-only",
    });
    const docx = fs.files.get("/home/ana/Documents/Zuvo/talk.docx") as Uint8Array;
    expect(String.fromCharCode(docx[0], docx[1])).toBe("PK");
  });

  it.each([
    { title: "an export", readOnly: [], status: "exported", detail: "the PDF leaves out გ ა" },
    { title: "a fallback", readOnly: ["/rec"], status: "fallback", detail: "the recording's folder is read-only; the PDF leaves out გ ა" },
  ])("names the characters a PDF left out in the detail of $title", async ({ readOnly, status, detail }) => {
    vi.mocked(renderTranscriptPdf).mockResolvedValue({ bytes: new Uint8Array([0x25, 0x50]), undrawable: ["გ", "ა"] });
    const fs = memoryFiles({ readOnly });
    const result = await exportTranscriptFiles(job, settings({ destination: "beside", formats: ["pdf"] }), rendering, fs.service, details);
    expect(result).toMatchObject({ status, detail });
  });

  it("keeps a skipped status on the fallback, with the fallback as its detail", async () => {
    const fs = memoryFiles({ readOnly: ["/rec"] });
    fs.addFile("/home/ana/Documents/Zuvo/talk.vtt");
    const result = await exportTranscriptFiles(job, settings({ destination: "beside", formats: ["vtt"] }), rendering, fs.service, details);
    expect(result).toEqual({ status: "skipped", paths: [], formats: [], folder: "/home/ana/Documents/Zuvo", detail: "the recording's folder is read-only" });
  });

  it.each([
    { title: "a refused write in the fallback", destination: "beside", readOnly: ["/rec", "/home/ana/Documents/Zuvo"], detail: /Permission denied/ },
    { title: "a refused write in a chosen folder (no fallback)", destination: "folder", readOnly: ["/out"], detail: /failed to open file `\/out\/talk.vtt`: Permission denied/ },
    { title: "a refused write in the projects folder", destination: "projects", readOnly: ["/home/ana/Documents/Zuvo"], detail: /Permission denied/ },
  ] as const)("fails with the error's text after $title", async ({ destination, readOnly, detail }) => {
    const fs = memoryFiles({ readOnly: [...readOnly] });
    fs.folders.add("/out");
    const result = await exportTranscriptFiles(job, settings({ destination, folder: "/out", formats: ["vtt"] }), rendering, fs.service, details);
    expect(result).toMatchObject({ status: "failed", paths: [], formats: [], folder: "" });
    expect(result.detail).toMatch(detail);
  });

  it("fails without a fallback when the failure is not a refusal", async () => {
    const fs = memoryFiles();
    const broken = { ...job, segments: [{ start: -5, stop: 10, text: "bad" }] };
    const result = await exportTranscriptFiles(broken, settings({ destination: "beside", formats: ["normal"] }), { ...rendering, showTimestamps: true }, fs.service, details);
    expect(result).toEqual({ status: "failed", paths: [], formats: [], folder: "", detail: "Non-negative timestamp expected" });
    expect(fs.files.size).toBe(0);
  });
});

describe("results", () => {
  it("counts statuses and finds the one folder they share", () => {
    const results = [
      { status: "exported", folder: "/out" },
      { status: "fallback", folder: "/out" },
      { status: "failed", folder: "" },
    ] as const;
    expect(countResults(results)).toEqual({ exported: 1, skipped: 0, fallback: 1, failed: 1 });
    expect(commonFolder(results)).toBe("/out");
    expect(commonFolder([...results, { status: "skipped", folder: "/elsewhere" }])).toBeNull();
    expect(commonFolder([{ status: "failed", folder: "" }])).toBeNull();
  });
});

const projectSegments = () => job.segments.map((segment) => ({ ...segment }) as ProjectSegment);

/** A queue job that just finished, as the queue hands it over. */
function finishedJob(id: string, overrides: Partial<FinishedJob["job"]> = {}) {
  return { id, name: `${id}.wav`, path: `/rec/${id}.wav`, source: "file", status: "done", progress: 100, segments: projectSegments(), ...overrides };
}

describe("with the stored settings", () => {
  beforeEach(() => {
    setConfigStoreForTests(new ConfigStore(null));
    setSetting("general.displayLanguage", "en-US");
  });

  it("exports plain text when no format is stored, with the switches and theme of the export options", async () => {
    setSetting("transcription.autoExport", { enabled: true, formats: [], destination: "beside" });
    setSetting("transcript.exportOptions", { showTimestamps: true, showSpeakers: false });
    const fs = memoryFiles();
    const result = await runAutoExport({ job: finishedJob("a", { speakerNames: {} }), segments: projectSegments() }, fs.service);
    expect(result).toMatchObject({ status: "exported", paths: ["/rec/a.txt"], formats: ["normal"] });
    expect(fs.files.get("/rec/a.txt")).toBe("00:00.000 --> 00:02.500\nGood morning.\n\n00:02.500 --> 00:04.000\nPlease sit down.");
  });

  it("exports with the stored formats and destination even while the automatic export is off", async () => {
    setSetting("transcription.autoExport", { enabled: false, formats: ["srt"], destination: "projects" });
    setSetting("transcription.projectsPath", "/cases");
    const fs = memoryFiles({ projects: "/cases" });
    for (const id of ["a", "e"]) await runAutoExport({ job: finishedJob(id), segments: projectSegments() }, fs.service);
    expect([...fs.files.keys()]).toEqual(["/cases/a.srt", "/cases/e.srt"]);
  });
});
