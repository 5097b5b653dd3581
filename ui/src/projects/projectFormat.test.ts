import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import {
  formatProjectStamp,
  mediaExtension,
  parseProjectStamp,
  projectText,
  repairProject,
  sanitizeProjectName,
  type TranscriptProject,
} from "./projectFormat";

// Stamps are local time: run in a zone that is not UTC.
beforeAll(() => vi.stubEnv("TZ", "America/Sao_Paulo"));
afterAll(() => vi.unstubAllEnvs());

describe("sanitizeProjectName", () => {
  it.each([
    ["Hearing", "Hearing"],
    ["Dr. Smith hearing", "Dr"],
    ["hearing 12.03.2024", "hearing 12.03"],
    ["Session 10.30", "Session 10"],
    ["name.", "name."],
    ["a.b/c", "a.b-c"],
    ["a/b", "a-b"],
    ['x\\y?z%*:|"<>w', "x-y-z-------w"],
    ["tab\there\u0001", "tabhere"],
    ["  lots   of \u00a0 space  ", "lots of space"],
    ["...", "transcript"],
    ["..hidden.", "hidden."],
    ["..hidden", "transcript"],
    ["   ", "transcript"],
    ["", "transcript"],
  ])("%j → %j", (input, expected) => {
    expect(sanitizeProjectName(input)).toBe(expected);
  });

  it("keeps the first 120 characters without trimming after the cut", () => {
    expect(sanitizeProjectName("a".repeat(300))).toBe("a".repeat(120));
    expect(sanitizeProjectName(`${"b".repeat(119)} tail`)).toBe(`${"b".repeat(119)} `);
  });
});

describe("stamps", () => {
  it("formats the creation time in local time", () => {
    expect(formatProjectStamp(new Date("2025-03-04T09:15:07.000Z"))).toBe("20250304-061507");
    expect(formatProjectStamp(new Date(2024, 0, 5, 9, 30, 0))).toBe("20240105-093000");
  });

  it.each([
    ["Hearing-20240105-093000", "Hearing", "2024-01-05T12:30:00.000Z"],
    ["Hearing-2-20240105-093000", "Hearing-2", "2024-01-05T12:30:00.000Z"],
    ["-20240105-093000", "-20240105-093000", "2024-01-05T12:30:00.000Z"],
    ["notes", "notes", "1970-01-01T00:00:00.000Z"],
    ["Hearing-2024010-093000", "Hearing-2024010-093000", "1970-01-01T00:00:00.000Z"],
    ["Hearing-20241305-093000", "Hearing-20241305-093000", "1970-01-01T00:00:00.000Z"],
    ["Hearing-20240105-253000", "Hearing-20240105-253000", "1970-01-01T00:00:00.000Z"],
  ])("reads %j", (input, name, createdAt) => {
    expect(parseProjectStamp(input)).toEqual({ name, createdAt: new Date(createdAt) });
  });
});

it.each([
  ["/rec/take.wav", "wav"],
  ["/rec/take.MP3", "MP3"],
  ["/rec/take.abcdefghij", "abcdefghij"],
  ["/rec/take.abcdefghijkl", null],
  ["/rec/take", null],
  ["/rec/.wav", null],
  ["/rec.d/take", null],
  ["/rec/take.mp-3", null],
  ["C:\\rec\\take.m4a", "m4a"],
])("media extension of %j is %j", (path, ext) => {
  expect(mediaExtension(path)).toBe(ext);
});

describe("repairProject", () => {
  const base = { name: "Hearing", segments: [] };
  const defaults = { version: 1, name: "Hearing", sourcePath: "", createdAt: "1970-01-01T00:00:00.000Z", modelPath: null, segments: [] };
  it.each<[string, unknown, Partial<TranscriptProject> | null]>([
    ["not an object", [], null],
    ["no name", { segments: [] }, null],
    ["a name that is not text", { name: 3, segments: [] }, null],
    ["segments that are not a list", { name: "x", segments: {} }, null],
    ["only the required keys", base, {}],
    ["every key kept", { ...base, sourcePath: "/m.wav", createdAt: "2025-03-04T09:15:00.000Z", language: "es-US", modelPath: "m" }, { sourcePath: "/m.wav", createdAt: "2025-03-04T09:15:00.000Z", language: "es-US", modelPath: "m" }],
    ["texts of the wrong type", { ...base, sourcePath: 1, createdAt: 2 }, {}],
    ["a version that is not a number", { ...base, version: "2" }, { version: 1 }],
    ["a version kept as it is", { ...base, version: 7 }, { version: 7 }],
    ["a language that is not text", { ...base, language: 5 }, { language: undefined }],
    ["a model path that is not text", { ...base, modelPath: 1 }, { modelPath: null }],
    [
      "segments without text dropped, others kept with every key",
      { ...base, segments: [{ start: 0, stop: 5, text: "a", extra: true }, { start: 1 }, "b", null, [1], { text: 2 }] },
      { segments: [{ start: 0, stop: 5, text: "a", extra: true }] },
    ],
    ["an audio file reduced to its last component", { ...base, audioFile: "..\\..\\other.wav" }, { audioFile: "other.wav" }],
    ["an audio file with forward slashes", { ...base, audioFile: "a/b/audio.mp3" }, { audioFile: "audio.mp3" }],
    ["an audio file '.'", { ...base, audioFile: "." }, { audioFile: undefined }],
    ["an audio file '..'", { ...base, audioFile: "a/.." }, { audioFile: undefined }],
    ["an audio file ending in a separator", { ...base, audioFile: "a/" }, { audioFile: undefined }],
    ["an empty audio file", { ...base, audioFile: "" }, { audioFile: undefined }],
    [
      "speaker names: whole-number keys with non-blank text, trimmed",
      { ...base, speakerNames: { "0": "  Judge  ", x: "Clerk", "2": "", "3": 4, "-1": "No" } },
      { speakerNames: { "0": "Judge" } },
    ],
    ["speaker names with nothing left", { ...base, speakerNames: { "1": " " } }, { speakerNames: undefined }],
    ["speaker names as a list", { ...base, speakerNames: ["Judge"] }, { speakerNames: undefined }],
    ["a summary that is not text", { ...base, summary: {} }, { summary: undefined }],
    ["an analysis without raw text", { ...base, analysis: { structured: {} } }, { analysis: undefined }],
    ["an analysis whose structure is not an object", { ...base, analysis: { raw: "{}", structured: "x" } }, { analysis: { raw: "{}" } }],
    [
      "an analysis kept with its structure",
      { ...base, analysis: { raw: "{}", structured: { parties: [] }, other: 1 } },
      { analysis: { raw: "{}", structured: { parties: [] } } },
    ],
    [
      "thread entries without both texts dropped",
      { ...base, thread: [{ question: "q", answer: "a", at: 1 }, { question: "q" }, "x"] },
      { thread: [{ question: "q", answer: "a", at: 1 }] },
    ],
    ["a thread with nothing left", { ...base, thread: [{ answer: "a" }] }, { thread: undefined }],
  ])("%s", (_, input, expected) => {
    const project = repairProject(input);
    if (expected === null) return expect(project).toBeNull();
    expect(project).toEqual({ ...defaults, ...expected });
    for (const [key, value] of Object.entries(expected)) if (value === undefined) expect(project).not.toHaveProperty(key);
  });

  it("drops keys it does not know", () => {
    expect(repairProject({ ...base, unknown: 1 })).not.toHaveProperty("unknown");
  });
});

describe("projectText", () => {
  const project: TranscriptProject = {
    thread: [{ question: "Who?", answer: "Her." }],
    summary: "Short.",
    segments: [{ start: 0, stop: 150, text: "Hello", speaker: 0 }],
    audioFile: "audio.wav",
    modelPath: null,
    language: "es-US",
    createdAt: "2025-03-04T09:15:00.000Z",
    sourcePath: "/p/a/audio.wav",
    name: "Hearing",
    version: 1,
    speakerNames: {},
  };

  it("writes a new project with TABs, in creation order, the media copy last, no trailing newline", () => {
    const created: TranscriptProject = { ...project, thread: undefined, summary: undefined, speakerNames: undefined };
    expect(projectText(created, "creation")).toBe(
      '{\n\t"version": 1,\n\t"name": "Hearing",\n\t"sourcePath": "/p/a/audio.wav",\n\t"createdAt": "2025-03-04T09:15:00.000Z",\n' +
        '\t"language": "es-US",\n\t"modelPath": null,\n\t"segments": [\n\t\t{\n\t\t\t"start": 0,\n\t\t\t"stop": 150,\n' +
        '\t\t\t"text": "Hello",\n\t\t\t"speaker": 0\n\t\t}\n\t],\n\t"audioFile": "audio.wav"\n}',
    );
  });

  it("rewrites in the full key order", () => {
    expect(projectText(project, "rewrite")).toBe(
      '{\n\t"version": 1,\n\t"name": "Hearing",\n\t"sourcePath": "/p/a/audio.wav",\n\t"createdAt": "2025-03-04T09:15:00.000Z",\n' +
        '\t"language": "es-US",\n\t"modelPath": null,\n\t"audioFile": "audio.wav",\n\t"segments": [\n\t\t{\n\t\t\t"start": 0,\n' +
        '\t\t\t"stop": 150,\n\t\t\t"text": "Hello",\n\t\t\t"speaker": 0\n\t\t}\n\t],\n\t"speakerNames": {},\n\t"summary": "Short.",\n' +
        '\t"thread": [\n\t\t{\n\t\t\t"question": "Who?",\n\t\t\t"answer": "Her."\n\t\t}\n\t]\n}',
    );
  });
});
