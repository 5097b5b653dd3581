// The desktop window's player as a listener meets it: the sound server's speakers heard through
// their monitor (whose samples are the sound server's own clock), the player's media element as it
// stands, waits on its time judged by that clock, and media of hours made by ffmpeg. Shared by the
// desktop window's tests and the player's rounds in bench/.
import { execFile, spawn } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { chirpTimeOf } from "./chirpMedia.mjs";
import { HANG_GUARD_MS } from "./harness.mjs";

const run = promisify(execFile);

/** Samples a second of the speakers' monitor as it is read below. */
export const MONITOR_RATE = 16000;

/** The length of the pieces whose loudest sample the speakers' listener keeps. */
const MONITOR_PIECE = 800;

/** The length of the pieces whose pitch the speakers' listener keeps: a tenth of a second. */
export const PITCH_PIECE = MONITOR_RATE / 10;

/** A sample louder than this is sound, not the faint noise of a quiet output. */
const LOUD = 1000;

/**
 * The pitch of a piece of a pure tone, from the times its wave rises through zero (each placed
 * between the two samples around it): the cycles between the first and last rise over the time
 * between them. Null for a piece too quiet or too short to tell (fewer than three rises).
 */
export function pitchOf(samples, rate = MONITOR_RATE) {
  let first = null;
  let last = null;
  let rises = 0;
  let peak = 0;
  for (let i = 1; i < samples.length; i++) {
    peak = Math.max(peak, Math.abs(samples[i]));
    const before = samples[i - 1];
    const now = samples[i];
    if (before < 0 && now >= 0) {
      const at = i - 1 + -before / (now - before);
      first ??= at;
      last = at;
      rises++;
    }
  }
  if (peak <= LOUD || rises < 3) return null;
  return ((rises - 1) / (last - first)) * rate;
}

/**
 * Listens to the sound server's speakers (the monitor of the session's default output): `heard()`
 * says whether any sample above a faint noise has come out since the start, `samples()` counts the
 * samples read so far (the sound server's own clock: a null sink plays on in real time),
 * `firstLoud()` is the count at the first loud sample (null before it), `loudAfter(count)` the
 * count at the first loud piece at or after `count` (null before one) and `pitches()` the pitch
 * of each tenth of a second heard so far (null where quiet), the first from sample 0.
 */
export function listenToSpeakers() {
  const child = spawn("parec", ["--device=speakers.monitor", "--format=s16le", `--rate=${MONITOR_RATE}`, "--channels=1", "--raw", "--latency-msec=50"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  let samples = 0;
  const loudPieces = [];
  const pitches = [];
  let piece = new Int16Array(PITCH_PIECE);
  let filled = 0;
  let odd = null;
  child.stdout.on("data", (chunk) => {
    let bytes = odd ? Buffer.concat([odd, chunk]) : chunk;
    odd = bytes.length % 2 ? bytes.subarray(bytes.length - 1) : null;
    if (odd) bytes = bytes.subarray(0, bytes.length - 1);
    for (let at = 0; at < bytes.length; at += 2) {
      const sample = bytes.readInt16LE(at);
      const loudPiece = Math.floor((samples + at / 2) / MONITOR_PIECE);
      if (loudPieces.at(-1) !== loudPiece && Math.abs(sample) > LOUD) loudPieces.push(loudPiece);
      piece[filled++] = sample;
      if (filled === PITCH_PIECE) {
        pitches.push(pitchOf(piece));
        piece = new Int16Array(PITCH_PIECE);
        filled = 0;
      }
    }
    samples += bytes.length / 2;
  });
  const loudAfter = (count) => {
    const piece = loudPieces.find((p) => (p + 1) * MONITOR_PIECE > count);
    return piece === undefined ? null : Math.max(piece * MONITOR_PIECE, count);
  };
  return {
    heard: () => loudPieces.length > 0,
    samples: () => samples,
    firstLoud: () => loudAfter(0),
    loudAfter,
    pitches: () => pitches,
    stop: () => child.kill(),
  };
}

/** How far (seconds of the media) a tenth of a second may stray from its run and still belong to it. */
const RUN_SLACK_SECONDS = 1;

/**
 * What the speakers played of the chirp media `chirp` ({ seconds }, see chirpMedia.mjs) from the
 * piece `fromPiece` on: the runs of sound that came from one place and played on from it, each as
 * { piece (where it began), pieces (its length), from (the media time it began at) }. A run's start
 * is told by all its pieces (each its own media time less what had played before it).
 */
export function chirpRuns(pitches, chirp, fromPiece = 0) {
  const runs = [];
  let run = null;
  const close = () => {
    if (!run) return;
    const starts = run.times.map((time, i) => time - i / 10).sort((a, b) => a - b);
    runs.push({ piece: run.piece, pieces: run.times.length, from: starts[Math.floor(starts.length / 2)] });
    run = null;
  };
  for (let i = Math.max(0, fromPiece); i < pitches.length; i++) {
    const hz = pitches[i];
    if (hz === null) {
      close();
      continue;
    }
    const time = chirpTimeOf(hz, chirp.seconds);
    if (run && Math.abs(time - (run.times[0] + run.times.length / 10)) <= RUN_SLACK_SECONDS) {
      run.times.push(time);
      continue;
    }
    close();
    run = { piece: i, times: [time] };
  }
  close();
  return runs;
}

/** How far before an action the runs are looked at, in pieces: a run that began before it is not its sound. */
const BEFORE_PIECES = 30;

/** How long sound must come from one place, playing on, to count as heard from there. */
export const HEARD_SECONDS = 1.5;

/** How much of the sound server's time may pass after an action with no sound heard playing on: only a hang takes this long. */
export const SILENT_SECONDS = 30;

/**
 * Waits for the first sound the speakers play on from one place for HEARD_SECONDS after the sample
 * count `since` (an action: a click, a Play), in the chirp media `chirp`; answers the media time it
 * came from and when it was heard: { from, heardAt (sample count), before (shorter runs heard
 * first, as [from, seconds]) }. Fails when SILENT_SECONDS of the sound server's time pass without
 * one, naming what was heard. With `sought` (the action moved the position of a player that
 * played), sound that goes on from where the player was playing before it, even after a gap, is
 * not its sound: a busy engine plays what it holds while it seeks.
 */
export async function heardFrom(speakers, chirp, since, what, { sought = false } = {}) {
  const fromPiece = Math.ceil(since / PITCH_PIECE);
  const guard = Date.now() + HANG_GUARD_MS;
  for (;;) {
    // (after a seek, what goes on playing from before it is no sound of it)
    const all = chirpRuns(speakers.pitches(), chirp, fromPiece - BEFORE_PIECES);
    const playing = all.filter((run) => run.piece < fromPiece).at(-1);
    const goesOn = (run) =>
      sought &&
      playing !== undefined &&
      run.from >= playing.from - RUN_SLACK_SECONDS &&
      run.from <= playing.from + (run.piece - playing.piece) / 10 + RUN_SLACK_SECONDS;
    const runs = all.filter((run) => run.piece >= fromPiece && !goesOn(run));
    const found = runs.find((run) => run.pieces >= HEARD_SECONDS * 10);
    if (found) {
      const before = runs.filter((run) => run.piece < found.piece && run.pieces >= 3).map((run) => [Number(run.from.toFixed(1)), run.pieces / 10]);
      return { from: found.from, heardAt: found.piece * PITCH_PIECE, before };
    }
    const waited = (speakers.samples() - since) / MONITOR_RATE;
    if (waited > SILENT_SECONDS || Date.now() > guard) {
      const heard = runs.map((run) => `${run.from.toFixed(1)} s for ${run.pieces / 10} s`).join(", ") || "nothing";
      throw new Error(`waiting for ${what}: no sound played on from one place through ${waited.toFixed(1)} s of the sound server's time; heard: ${heard}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** How long the player's time may stand, in the sound server's time, before a wait on it fails. */
export const STANDING_SECONDS = 8;

/**
 * How much longer the time may stand while the element still seeks: the player asks a stuck seek
 * again only after giving it 5 s (SEEK_PATIENCE_MS in ui/src/transcript/seekEnd.ts), and the seek
 * so asked then has STANDING_SECONDS of its own.
 */
export const SEEKING_STANDING_SECONDS = STANDING_SECONDS + 5;

/** How far the time must go to count as moving: the player's own nudges of a stuck element move it less. */
const MOVED_SECONDS = 0.01;

/** The player's media element as it stands. */
export function playerElementState(session) {
  return session.execute(() => {
    const a = document.querySelector("section[aria-label] audio");
    if (!a) return null;
    const ranges = (r) => [...Array(r.length).keys()].map((i) => [r.start(i), r.end(i)]);
    return { currentTime: a.currentTime, duration: a.duration, paused: a.paused, seeking: a.seeking, readyState: a.readyState, networkState: a.networkState, error: a.error?.code ?? null, buffered: ranges(a.buffered) };
  });
}

/**
 * Clicks the player's Seek slider at `fraction` of its width (two pixels inside at most); answers the time the click asks
 * for, from the pixel the pointer lands on (WebDriver moves it by whole pixels from the slider's
 * centre) and the media's length `duration`, with the length of one pixel (how far off that time
 * may be).
 */
export async function clickSlider(session, fraction, duration) {
  const slider = await session.getByRole("slider", "Seek");
  const { width } = await slider.rect();
  // (kept two pixels inside the slider: its very edge is the next element's)
  const inside = Math.floor(width / 2) - 2;
  const offset = Math.max(-inside, Math.min(inside, Math.round(width * (fraction - 0.5))));
  await session.clickAt(slider, 0.5 + offset / width);
  return { target: ((width / 2 + offset) / width) * duration, pixel: duration / width };
}

/**
 * Opens the saved project `name` from the recents and waits until its media has told its length
 * and the page shows it: a click on the Seek slider before then seeks nowhere.
 */
export async function openProjectWithMedia(session, name) {
  const recents = await session.getByRole("navigation", "Recents");
  await recents.clickRole("button", new RegExp(`^${name}`));
  await session.getByRole("heading", name);
  await session.waitInPage(() => {
    const duration = document.querySelector("section[aria-label] audio")?.duration;
    const slider = document.querySelector("section[aria-label] [role=slider]");
    return isFinite(duration) && slider !== null && !slider.hasAttribute("aria-disabled") && Number(slider.getAttribute("aria-valuemax")) > 0;
  }, `the media of ${name} to load`);
}

/**
 * Waits until `reached(currentTime)` holds of the player's media element; answers the speakers'
 * sample count then. A time that stands through STANDING_SECONDS of the sound server's time
 * (SEEKING_STANDING_SECONDS while the element seeks, STANDING_SECONDS again once its seek ended;
 * playing or not: the caller waits for it to play on) fails at once, naming the element's state;
 * the hang guard only catches a page that no longer answers.
 */
export async function playerReaches(session, speakers, reached, what) {
  const guard = Date.now() + HANG_GUARD_MS;
  let standing = null;
  let since = speakers.samples();
  let wasSeeking = false;
  for (;;) {
    const state = await playerElementState(session);
    if (state && reached(state.currentTime)) return speakers.samples();
    if (state?.error) throw new Error(`waiting for ${what}: media error ${state.error}: ${JSON.stringify(state)}`);
    const mayStand = state?.seeking ? SEEKING_STANDING_SECONDS : STANDING_SECONDS;
    // (a seek that ended starts the wait afresh: the time plays on from there)
    const seekEnded = wasSeeking && !state?.seeking;
    wasSeeking = Boolean(state?.seeking);
    if (!state || standing === null || seekEnded || Math.abs(state.currentTime - standing) > MOVED_SECONDS) {
      standing = state?.currentTime ?? null;
      since = speakers.samples();
    } else if (speakers.samples() - since > mayStand * MONITOR_RATE) {
      throw new Error(`waiting for ${what}: the time stood at ${standing} s through ${mayStand} s of the sound server's time: ${JSON.stringify(state)}`);
    }
    if (Date.now() > guard) throw new Error(`waiting for ${what}: still not there after the hang guard: ${JSON.stringify(state)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const tone = (rate, seconds) => ["-f", "lavfi", "-i", `sine=frequency=440:sample_rate=${rate}:duration=${seconds}`];
const picture = (seconds, rate = 5) => ["-f", "lavfi", "-i", `testsrc=size=320x240:rate=${rate}:duration=${seconds}`];

/**
 * Media of hours without encoding hours: a minute made by ffmpeg (`minute`: its inputs and codecs,
 * written as `name`'s format), repeated `minutes` times without encoding it again. `minutes` 0
 * makes the media from `minute` alone.
 */
const LONG_MEDIA = {
  "two hours.mp3": { minutes: 120, minute: [...tone(22050, 60), "-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"] },
  "two hours.mkv": { minutes: 120, minute: [...tone(48000, 60), "-c:a", "libopus", "-b:a", "24k"] },
  "hour.mp4": { minutes: 60, minute: [...picture(60), ...tone(48000, 60), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "50", "-c:a", "aac", "-b:a", "48k"] },
  // (FLAC names its length in its header: repeating a minute would still say a minute)
  "hour.flac": { minutes: 0, minute: [...tone(16000, 3600), "-ac", "1", "-c:a", "flac"] },
  "hour.opus": { minutes: 60, minute: [...tone(48000, 60), "-c:a", "libopus", "-b:a", "24k"] },
  "hour.webm": { minutes: 60, minute: [...tone(48000, 60), "-c:a", "libopus", "-b:a", "24k"] },
  // Three minutes of 96 kHz 24-bit stereo (~100 MB).
  "wide.wav": { minutes: 0, minute: [...tone(96000, 180), "-ac", "2", "-c:a", "pcm_s24le"] },
  // MXF, which the window's engine does not open (its reader crashed the page).
  "camera.mxf": { minutes: 0, minute: [...picture(20, 25), ...tone(48000, 20), "-c:v", "mpeg2video", "-c:a", "pcm_s16le"] },
};

/** Makes the long media `names` (LONG_MEDIA's keys) in `folder`; answers name → path. */
export async function makeLongMedia(folder, names = Object.keys(LONG_MEDIA)) {
  const ffmpeg = (...args) => run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-y", ...args]);
  await mkdir(folder, { recursive: true });
  const made = {};
  for (const name of names) {
    const { minutes, minute } = LONG_MEDIA[name];
    const file = path.join(folder, name);
    if (minutes === 0) {
      await ffmpeg(...minute, file);
    } else {
      const piece = path.join(folder, `minute of ${name}`);
      await ffmpeg(...minute, piece);
      await ffmpeg("-stream_loop", String(minutes - 1), "-i", piece, "-c", "copy", file);
    }
    made[name] = file;
  }
  return made;
}
