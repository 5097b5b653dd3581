// The transcript project's metadata file: its record type, how it is written (TAB-indented JSON,
// fixed key order, no trailing newline) and how a file read from disk is repaired. Also the
// names on disk: sanitised project names, creation stamps and the media copy's name.
import type { Segment } from "../shell/queueServices";

export type { Segment };

/** The hearing analysis: the model's answer as JSON text and, when it parsed, the structured object. */
export interface ProjectAnalysis {
  raw: string;
  structured?: Record<string, unknown>;
}

/** One question about the transcript with its answer. */
export interface ThreadEntry {
  question: string;
  answer: string;
  [key: string]: unknown;
}

/** The content of a metadata file, as written and as repaired by the reader. */
export interface TranscriptProject {
  version: number;
  name: string;
  sourcePath: string;
  createdAt: string;
  language?: string;
  modelPath: string | null;
  /** The media copy's file name in the folder of the metadata file. */
  audioFile?: string;
  segments: Segment[];
  /** Speaker index as decimal text → custom name. */
  speakerNames?: Record<string, string>;
  summary?: string;
  analysis?: ProjectAnalysis;
  thread?: ThreadEntry[];
}

export const PROJECT_METADATA_FILE = "transcript.zuvo.json";
export const LEGACY_PROJECT_SUFFIX = ".zuvo.json";
export const DEFAULT_PROJECTS_FOLDER_NAME = "Zuvo";
export const UNKNOWN_CREATED_AT = "1970-01-01T00:00:00.000Z";

const MAX_NAME_LENGTH = 120;

// ---- names on disk ----

/** The name used for a project folder (and, after a rename, the stored name). */
export function sanitizeProjectName(name: string): string {
  let out = name;
  const dot = out.lastIndexOf(".");
  if (dot >= 0) {
    const after = out.slice(dot + 1);
    if (after.length > 0 && !/[./\\]/.test(after)) out = out.slice(0, dot);
  }
  out = out.replace(/[/\\?%*:|"<>]/g, "-");
  out = out.replace(/[\u0000-\u001f]/g, "");
  out = out.replace(/\s+/g, " ").trim();
  out = out.replace(/^\.+/, "");
  if (out === "") out = "transcript";
  return out.slice(0, MAX_NAME_LENGTH);
}

const two = (n: number) => String(n).padStart(2, "0");

/** The creation stamp in local time: YYYYMMDD-HHMMSS. */
export function formatProjectStamp(date: Date): string {
  return (
    String(date.getFullYear()).padStart(4, "0") +
    two(date.getMonth() + 1) +
    two(date.getDate()) +
    "-" +
    two(date.getHours()) +
    two(date.getMinutes()) +
    two(date.getSeconds())
  );
}

const STAMP_SUFFIX = /-(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})$/;

/** The trailing "-YYYYMMDD-HHMMSS" of a name, or null. */
export function projectStampSuffix(name: string): string | null {
  const match = STAMP_SUFFIX.exec(name);
  return match ? match[0] : null;
}

/**
 * Splits a folder or file name into the project's name and its creation time (local). A name
 * without a stamp keeps itself and gets the unknown date. Digits that name no real time (a month
 * 13, a 25th hour) are not a stamp either.
 */
export function parseProjectStamp(name: string): { name: string; createdAt: Date } {
  const unknown = { name, createdAt: new Date(UNKNOWN_CREATED_AT) };
  const match = STAMP_SUFFIX.exec(name);
  if (!match) return unknown;
  const [year, month, day, hours, minutes, seconds] = match.slice(1).map(Number);
  const date = new Date(year, month - 1, day, hours, minutes, seconds);
  date.setFullYear(year); // years below 100 would otherwise read as 19xx
  const valid =
    date.getFullYear() === year &&
    date.getMonth() === month - 1 &&
    date.getDate() === day &&
    date.getHours() === hours &&
    date.getMinutes() === minutes &&
    date.getSeconds() === seconds;
  if (!valid) return unknown;
  const before = name.slice(0, match.index);
  return { name: before === "" ? name : before, createdAt: date };
}

/** The last component of a path written with either separator. */
export function lastPathComponent(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** The extension under which media is copied into a project: 1 to 10 ASCII letters or digits, case kept. */
export function mediaExtension(sourcePath: string): string | null {
  const fileName = lastPathComponent(sourcePath);
  const dot = fileName.lastIndexOf(".");
  if (dot <= 0) return null;
  const ext = fileName.slice(dot + 1);
  return /^[A-Za-z0-9]{1,10}$/.test(ext) ? ext : null;
}

/**
 * The media copy's file name as stored in `audioFile`: its last path component, so that it always
 * names a file in the project's own folder. "." and ".." name no file (they would resolve to the
 * project folder or the folder around it) and count as absent.
 */
export function mediaFileName(value: unknown): string | undefined {
  if (typeof value !== "string" || value === "") return undefined;
  const name = lastPathComponent(value);
  return name === "" || name === "." || name === ".." ? undefined : name;
}

// ---- reading ----

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function repairSpeakerNames(value: unknown): Record<string, string> | undefined {
  if (!isObject(value)) return undefined;
  const out: Record<string, string> = {};
  for (const [key, name] of Object.entries(value)) {
    if (/^\d+$/.test(key) && typeof name === "string" && name.trim() !== "") out[key] = name.trim();
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

function repairAnalysis(value: unknown): ProjectAnalysis | undefined {
  if (!isObject(value) || typeof value.raw !== "string") return undefined;
  return isObject(value.structured) ? { raw: value.raw, structured: value.structured } : { raw: value.raw };
}

function repairThread(value: unknown): ThreadEntry[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const kept = value.filter(
    (entry): entry is ThreadEntry => isObject(entry) && typeof entry.question === "string" && typeof entry.answer === "string",
  );
  return kept.length > 0 ? kept : undefined;
}

/**
 * A parsed metadata file as the application uses it, or null when it is malformed (not an object
 * with a string `name` and an array `segments`). Keys the application does not know are dropped.
 */
export function repairProject(value: unknown): TranscriptProject | null {
  if (!isObject(value) || typeof value.name !== "string" || !Array.isArray(value.segments)) return null;
  const project: TranscriptProject = {
    version: typeof value.version === "number" ? value.version : 1,
    name: value.name,
    sourcePath: typeof value.sourcePath === "string" ? value.sourcePath : "",
    createdAt: typeof value.createdAt === "string" ? value.createdAt : UNKNOWN_CREATED_AT,
    modelPath: typeof value.modelPath === "string" ? value.modelPath : null,
    segments: value.segments.filter((s): s is Segment => isObject(s) && typeof s.text === "string"),
  };
  if (typeof value.language === "string") project.language = value.language;
  const audioFile = mediaFileName(value.audioFile);
  if (audioFile !== undefined) project.audioFile = audioFile;
  const speakerNames = repairSpeakerNames(value.speakerNames);
  if (speakerNames) project.speakerNames = speakerNames;
  if (typeof value.summary === "string") project.summary = value.summary;
  const analysis = repairAnalysis(value.analysis);
  if (analysis) project.analysis = analysis;
  const thread = repairThread(value.thread);
  if (thread) project.thread = thread;
  return project;
}

// ---- writing ----

const CREATION_ORDER = ["version", "name", "sourcePath", "createdAt", "language", "modelPath", "segments", "audioFile"] as const;
const REWRITE_ORDER = [
  "version",
  "name",
  "sourcePath",
  "createdAt",
  "language",
  "modelPath",
  "audioFile",
  "segments",
  "speakerNames",
  "summary",
  "analysis",
  "thread",
] as const;

/**
 * The metadata file's text: TAB-indented JSON without a trailing newline. A new project's keys
 * come in creation order (the media copy last); every rewrite uses the full order. Absent keys
 * are left out; a `null` model path is written.
 */
export function projectText(project: TranscriptProject, order: "creation" | "rewrite"): string {
  const keys = order === "creation" ? CREATION_ORDER : REWRITE_ORDER;
  const record: Record<string, unknown> = {};
  for (const key of keys) {
    const value = project[key];
    if (value !== undefined) record[key] = value;
  }
  return JSON.stringify(record, null, "\t");
}
