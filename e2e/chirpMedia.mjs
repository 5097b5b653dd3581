// Media whose sound tells where in it the player plays: a tone whose pitch rises evenly from the
// start to the end, so that a listener at the speakers who hears a pitch knows the media's time it
// came from. Every format the import accepts is made by ffmpeg, with codecs and keyframe spacing
// typical of it, at the lengths the players' faults show in (Ogg of an hour, the rest of half an
// hour). Made once and shared by every test and benchmark that needs them: the files live in one
// folder (E2E_MEDIA_DIR, else test-results/media), named by what made them, each made by the first
// process that asks for it while the others wait.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { link, mkdir, open, readFile, readdir, rename, rm, stat } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { HANG_GUARD_MS } from "./harness.mjs";

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));

/** The pitch at the media's start and at its end; the monitor's 16 kHz and every codec carry both. */
export const CHIRP_LOW_HZ = 200;
export const CHIRP_HIGH_HZ = 3000;

/** The media time (seconds) whose pitch is `hz`, in media of `seconds`. */
export function chirpTimeOf(hz, seconds) {
  return ((hz - CHIRP_LOW_HZ) / (CHIRP_HIGH_HZ - CHIRP_LOW_HZ)) * seconds;
}

const HALF_HOUR = 1800;
const HOUR = 3600;

// A small, slow picture: the engine reads and decodes a video stream as it would a camera's, at
// little cost. Its keyframes come every `gop` frames (of 5 a second): where a seek in some
// formats snaps to.
const picture = (codec, { gop = 10, rate = 5 } = {}) => ({ video: codec, gop, pictureRate: rate });
const h264 = ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast"];

/**
 * Every format the import accepts, by a file name of its own: its length, container (ffmpeg's
 * muxer) and codecs (a video's picture too); `refused` marks the one the desktop window does not
 * play. Names made the same way share one encoding.
 */
export const CHIRP_FORMATS = {
  "hearing.mp4": { seconds: HALF_HOUR, muxer: "mp4", audio: ["-c:a", "aac", "-b:a", "48k"], ...picture(h264) },
  "hearing.mkv": { seconds: HALF_HOUR, muxer: "matroska", audio: ["-c:a", "aac", "-b:a", "48k"], ...picture(h264) },
  "hearing.avi": { seconds: HALF_HOUR, muxer: "avi", audio: ["-c:a", "libmp3lame", "-b:a", "48k"], ...picture(["-c:v", "mpeg4"]) },
  "hearing.mov": { seconds: HALF_HOUR, muxer: "mov", audio: ["-c:a", "aac", "-b:a", "48k"], ...picture(h264) },
  "hearing.wmv": { seconds: HALF_HOUR, muxer: "asf", audio: ["-c:a", "wmav2", "-b:a", "48k"], ...picture(["-c:v", "wmv2"], { gop: 12 }) },
  "hearing.webm": { seconds: HALF_HOUR, muxer: "webm", audio: ["-c:a", "libopus", "-b:a", "24k"], ...picture(["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"]) },
  // (ffmpeg's MXF writer takes a video first, at a television rate, and its sound at 48 kHz)
  "hearing.mxf": { seconds: 60, muxer: "mxf", rate: 48000, audio: ["-c:a", "pcm_s16le"], ...picture(["-c:v", "mpeg2video"], { rate: 25, gop: 12 }), refused: true },
  "hearing.m4a": { seconds: HALF_HOUR, muxer: "ipod", audio: ["-c:a", "aac", "-b:a", "48k"] },
  "hearing.m4b": { seconds: HALF_HOUR, muxer: "ipod", audio: ["-c:a", "aac", "-b:a", "48k"] },
  "hearing.aac": { seconds: HALF_HOUR, muxer: "adts", audio: ["-c:a", "aac", "-b:a", "48k"] },
  "hearing.mp3": { seconds: HALF_HOUR, muxer: "mp3", audio: ["-c:a", "libmp3lame", "-b:a", "32k"] },
  "hearing.wav": { seconds: HALF_HOUR, muxer: "wav", audio: ["-c:a", "pcm_s16le"] },
  "hearing.flac": { seconds: HALF_HOUR, muxer: "flac", audio: ["-c:a", "flac"] },
  "hearing.wma": { seconds: HALF_HOUR, muxer: "asf", audio: ["-c:a", "wmav2", "-b:a", "48k"] },
  "opus hearing.ogg": { seconds: HOUR, muxer: "ogg", audio: ["-c:a", "libopus", "-b:a", "24k"] },
  "vorbis hearing.ogg": { seconds: HOUR, muxer: "ogg", audio: ["-c:a", "libvorbis", "-q:a", "0"] },
  "hearing.oga": { seconds: HOUR, muxer: "ogg", audio: ["-c:a", "libvorbis", "-q:a", "0"] },
  "hearing.opus": { seconds: HOUR, muxer: "ogg", audio: ["-c:a", "libopus", "-b:a", "24k"] },
  "hearing.opic": { seconds: HOUR, muxer: "ogg", audio: ["-c:a", "libopus", "-b:a", "24k"] },
  "two hours.opus": { seconds: 2 * HOUR, muxer: "ogg", audio: ["-c:a", "libopus", "-b:a", "24k"] },
};

/** The folder the media are shared in. */
export function sharedMediaFolder() {
  return process.env.E2E_MEDIA_DIR || path.join(here, "test-results", "media");
}

const ffmpeg = (...args) => run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-y", ...args], { maxBuffer: 1 << 24 });
const exists = (file) => stat(file).then(() => true, () => false);

/** The name a made file is kept under: what made it is in the name, so a changed recipe makes a new one. */
function keptName(name, recipe) {
  const digest = createHash("sha256").update(JSON.stringify(recipe)).digest("hex").slice(0, 10);
  const dot = name.lastIndexOf(".");
  return `${name.slice(0, dot)} ${digest}${name.slice(dot)}`;
}

/**
 * Makes `file` once among all processes sharing the folder: the first to take its lock makes it
 * (`make(temporaryPath)`, then renamed into place); the others wait until it stands. A lock whose
 * maker has died is taken over.
 */
async function madeOnce(file, make) {
  const lock = `${file}.lock`;
  const guard = Date.now() + HANG_GUARD_MS * 4;
  for (;;) {
    if (await exists(file)) return file;
    let handle = null;
    try {
      handle = await open(lock, "wx");
    } catch (err) {
      if (err.code !== "EEXIST") throw err;
    }
    if (handle) {
      try {
        await handle.write(String(process.pid));
        const partial = `${file}.part${path.extname(file)}`;
        await make(partial);
        await rename(partial, file);
        return file;
      } finally {
        await handle.close();
        await rm(lock, { force: true });
      }
    }
    const holder = Number(await readFile(lock, "utf8").catch(() => "0"));
    if (holder > 0 && !alive(holder)) await rm(lock, { force: true });
    if (Date.now() > guard) throw new Error(`${file} was still being made after the hang guard`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return err.code === "EPERM";
  }
}

/** The rising tone of `seconds` as 16-bit WAV at `rate`: each format is encoded from it. */
function toneRecipe(seconds, rate) {
  const slope = (CHIRP_HIGH_HZ - CHIRP_LOW_HZ) / seconds;
  // The phase of a tone whose frequency rises from LOW by `slope` a second: 2π(LOW·t + slope·t²/2).
  return ["-f", "lavfi", "-i", `aevalsrc=0.5*sin(2*PI*(${CHIRP_LOW_HZ}*t+${slope / 2}*t*t)):s=${rate}:d=${seconds}`, "-c:a", "pcm_s16le"];
}

/**
 * How `name` is made: its tone (kept name and recipe), its encoding (kept name and ffmpeg's
 * arguments after the tone; shared by every name made the same way) and its own kept name, a link
 * to the encoding under the name's extension.
 */
function planOf(name) {
  const format = CHIRP_FORMATS[name];
  if (!format) throw new Error(`no chirp media named ${name}`);
  const rate = format.rate ?? 16000;
  const tone = { recipe: toneRecipe(format.seconds, rate) };
  tone.name = keptName(`tone ${format.seconds} s ${rate} Hz.wav`, tone.recipe);
  const video = format.video
    ? ["-f", "lavfi", "-i", `color=c=gray:size=64x48:rate=${format.pictureRate}:duration=${format.seconds}`, "-map", "1:v", ...format.video, "-g", String(format.gop)]
    : [];
  const args = [...video, "-map", "0:a", "-ac", "1", ...format.audio, "-f", format.muxer];
  const encoding = keptName("encoding.media", { tone: tone.name, args });
  return { format, tone, encoding: { name: encoding, args }, name: keptName(name, encoding) };
}

/**
 * Makes (or finds) the chirp media `names` (CHIRP_FORMATS' keys) in the shared folder; answers
 * name → { path, seconds, refused }.
 */
export async function chirpMedia(names = Object.keys(CHIRP_FORMATS)) {
  const folder = sharedMediaFolder();
  await mkdir(folder, { recursive: true });
  await forgetUnplanned(folder);
  const made = {};
  await Promise.all(
    names.map(async (name) => {
      const plan = planOf(name);
      const tone = await madeOnce(path.join(folder, plan.tone.name), (to) => ffmpeg(...plan.tone.recipe, to));
      const encoding = await madeOnce(path.join(folder, plan.encoding.name), (to) => ffmpeg("-i", tone, ...plan.encoding.args, to));
      const file = await madeOnce(path.join(folder, plan.name), (to) => link(encoding, to));
      made[name] = { path: file, seconds: plan.format.seconds, refused: plan.format.refused ?? false };
    }),
  );
  return made;
}

/** Removes the made files that no recipe makes any more (one changed since): they would only fill the disk. */
async function forgetUnplanned(folder) {
  const planned = new Set();
  for (const name of Object.keys(CHIRP_FORMATS)) {
    const plan = planOf(name);
    planned.add(plan.name).add(plan.tone.name).add(plan.encoding.name);
  }
  for (const entry of await readdir(folder)) {
    const base = entry.replace(/\.lock$/, "").replace(/\.part\.[^.]+$/, "");
    if (!planned.has(base)) await rm(path.join(folder, entry), { force: true });
  }
}
