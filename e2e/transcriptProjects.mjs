// Saved transcript projects written straight to disk, as the application itself writes them: one
// folder per project named "<name>-YYYYMMDD-HHMMSS" holding "transcript.zuvo.json" (TAB-indented
// JSON, no trailing newline) and, optionally, the media copy. Shared by the end-to-end tests and
// the benchmarks.
import { execFile } from "node:child_process";
import { copyFile, link, mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

export const PROJECT_METADATA_FILE = "transcript.zuvo.json";

const two = (n) => String(n).padStart(2, "0");

/** The folder stamp of a creation time, in local time. */
export function projectStamp(date) {
  return `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
}

/**
 * Writes a project into `projectsFolder` and answers { folder, metadataPath, mediaPath }.
 * `segments` are {start, stop, text, speaker?} in hundredths of a second. With `audioSeconds` a
 * real WAV file of that length (a tone) is made by ffmpeg as the media copy; with `mediaFile` that
 * file is the media copy (linked where it can be, else copied), under its own name.
 */
export async function writeProject(projectsFolder, { name, segments, speakerNames, createdAt = new Date(), audioSeconds, mediaFile }) {
  const folder = path.join(projectsFolder, `${name}-${projectStamp(createdAt)}`);
  await mkdir(folder, { recursive: true });
  let mediaPath = null;
  if (mediaFile !== undefined) {
    mediaPath = path.join(folder, path.basename(mediaFile));
    await link(mediaFile, mediaPath).catch(() => copyFile(mediaFile, mediaPath));
  } else if (audioSeconds !== undefined) {
    mediaPath = path.join(folder, "audio.wav");
    await run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
      `sine=frequency=330:duration=${audioSeconds}`, "-ac", "1", "-ar", "16000", "-y", mediaPath]);
  }
  const project = {
    version: 1,
    name,
    sourcePath: "",
    createdAt: createdAt.toISOString(),
    language: "en-US",
    modelPath: null,
    segments,
    ...(speakerNames ? { speakerNames } : {}),
    ...(mediaPath ? { audioFile: path.basename(mediaPath) } : {}),
  };
  const metadataPath = path.join(folder, PROJECT_METADATA_FILE);
  await writeFile(metadataPath, JSON.stringify(project, null, "\t"));
  return { folder, metadataPath, mediaPath };
}

/** The project as it is on disk now. */
export async function readProject(metadataPath) {
  return JSON.parse(await readFile(metadataPath, "utf8"));
}

const WORDS = ("the witness said that on the morning of the hearing she saw the defendant near the courthouse " +
  "and counsel asked whether anyone else was present at that time before the recess was called").split(" ");

/** `count` lines of ordinary text, three seconds apart, spoken in turn by `speakers` speakers. */
export function sampleSegments(count, { speakers = 3 } = {}) {
  const segments = [];
  for (let i = 0; i < count; i++) {
    const length = 8 + ((i * 7) % 23);
    const words = Array.from({ length }, (_, w) => WORDS[(i * 5 + w * 3) % WORDS.length]);
    const text = `${words.join(" ")} (line ${i + 1}).`;
    segments.push({ start: i * 300, stop: i * 300 + 280, text: text[0].toUpperCase() + text.slice(1), speaker: i % speakers });
  }
  return segments;
}
