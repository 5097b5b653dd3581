// The desktop window's player at the size users work at, as a user drives it: the real
// application in its WebKitGTK window (through WebKitWebDriver), projects whose media last 30
// minutes to two hours, sound judged at the sound server's speakers.
// Run inside scripts/with-session after the build:
//   node bench/desktop_player.mjs [--lines N] [--rounds N] [--idle S] [--only NAME,…]
//
// Prints, per file:
//   - lines: N clicks on a transcript line before any Play, each in a freshly opened project
//     (another project opened between two), and the sound server's time from the click until the
//     player's time moved and until the first sound;
//   - seeks: N clicks on the Seek bar while playing, three seconds of sound apart, each judged as
//     landed (the time near the clicked point), played on (the time past it by a second) and heard;
//   - the first Play after the project sat open for S seconds (default 70).
// Last, how often the player brought a stuck element back by itself, and asked again for a seek
// that landed far from where it was asked.
// Goals: every line click and every seek plays on with sound, none freezes; a Play after the wait
// moves the time within a second.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { startDesktopApp } from "../e2e/desktop.mjs";
import { MONITOR_RATE, listenToSpeakers, makeLongMedia, openProjectWithMedia, playerElementState, playerReaches } from "../e2e/playerAtSpeakers.mjs";
import { writeProject } from "../e2e/transcriptProjects.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}
const lineClicks = Number(option("--lines", 10));
const seekRounds = Number(option("--rounds", 30));
const idleSeconds = Number(option("--idle", 70));
const only = option("--only", "");

const LINE_FILES = ["two hours.mp3", "two hours.mkv", "hour.mp4", "hour.flac", "hour.opus"];
const SEEK_FILES = ["wide.wav", "two hours.mp3", "hour.mp4", "hour.webm", "hour.opus"];
const wanted = (name) => only === "" || only.split(",").includes(name);

const seconds = (from, to) => ((to - from) / MONITOR_RATE).toFixed(2);
const pause = (session) => session.execute(() => document.querySelector("section[aria-label] audio")?.pause());

/** Outcome of one judged step: its sound server's times, or why it failed. */
async function judged(step) {
  try {
    return { ok: true, ...(await step()) };
  } catch (err) {
    return { ok: false, why: err.message.split("\n")[0].slice(0, 300) };
  }
}

async function lineRounds(session, speakers, name, lineAt) {
  const outcomes = [];
  for (let click = 0; click < lineClicks; click++) {
    // Another project between two clicks, so that each click meets a player that never played.
    await openProjectWithMedia(session, "Other");
    await openProjectWithMedia(session, name);
    outcomes.push(
      await judged(async () => {
        const transcript = await session.getByRole("list", "Transcript");
        const clickedAt = speakers.samples();
        await transcript.clickRole("button", /^Play from (\d\d:)?\d\d:\d\d$/);
        const movedAt = await playerReaches(session, speakers, (time) => time > lineAt + 0.5, "the line to play");
        const heardAt = speakers.loudAfter(clickedAt) ?? (await playerReaches(session, speakers, () => speakers.loudAfter(clickedAt) !== null, "its sound"), speakers.loudAfter(clickedAt));
        return { moved: seconds(clickedAt, movedAt), heard: seconds(clickedAt, heardAt) };
      }),
    );
    await pause(session);
  }
  return outcomes;
}

async function seekRoundsOn(session, speakers, name) {
  await openProjectWithMedia(session, "Other");
  await openProjectWithMedia(session, name);
  await session.clickRole("button", "Play");
  await playerReaches(session, speakers, (time) => time > 0.5, "the first play");
  const bar = await session.getByRole("slider", "Seek");
  const outcomes = [];
  let seed = 11;
  for (let round = 0; round < seekRounds; round++) {
    seed = (seed * 48271) % 2147483647;
    const fraction = 0.02 + (seed / 2147483647) * 0.95;
    const seekedAt = speakers.samples();
    outcomes.push(
      await judged(async () => {
        // (judged against the clicked point, not the element's word: an engine that ignores a seek says the time it plays at)
        const { width } = await bar.rect();
        const { duration } = await playerElementState(session);
        const target = fraction * duration, pixel = duration / width;
        await session.clickAt(bar, fraction);
        const movedAt = await playerReaches(session, speakers, (time) => time >= target - pixel + 1 && time < target + pixel + 30, `playing on from ${target.toFixed(1)} s`);
        const heardAt = speakers.loudAfter(movedAt);
        if (heardAt === null || heardAt - movedAt > 2 * MONITOR_RATE) {
          await playerReaches(session, speakers, () => speakers.loudAfter(movedAt) !== null, "its sound");
        }
        return { moved: seconds(seekedAt, movedAt) };
      }),
    );
    while (speakers.samples() - seekedAt < 3 * MONITOR_RATE) await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await pause(session);
  return outcomes;
}

async function firstPlayAfterWait(session, speakers, name) {
  await openProjectWithMedia(session, "Other");
  await openProjectWithMedia(session, name);
  await new Promise((resolve) => setTimeout(resolve, idleSeconds * 1000));
  const result = await judged(async () => {
    const pressedAt = speakers.samples();
    await session.clickRole("button", "Play");
    const movedAt = await playerReaches(session, speakers, (time) => time > 0.5, "the time to move");
    const heardAt = speakers.loudAfter(pressedAt) ?? (await playerReaches(session, speakers, () => speakers.loudAfter(pressedAt) !== null, "its sound"), speakers.loudAfter(pressedAt));
    return { moved: seconds(pressedAt, movedAt), heard: seconds(pressedAt, heardAt) };
  });
  await pause(session);
  return result;
}

function summary(outcomes) {
  const failed = outcomes.filter((o) => !o.ok);
  const moved = outcomes.filter((o) => o.ok).map((o) => Number(o.moved)).sort((a, b) => a - b);
  const at = (q) => (moved.length ? moved[Math.min(moved.length - 1, Math.floor(q * moved.length))].toFixed(2) : "-");
  return `${outcomes.length - failed.length}/${outcomes.length} played on; time moved after median ${at(0.5)} s, worst ${moved.length ? moved.at(-1).toFixed(2) : "-"} s` +
    failed.map((f) => `\n    failed: ${f.why}`).join("");
}

const folder = await mkdtemp(path.join(tmpdir(), "lexora-bench-player-"));
const files = [...new Set([...LINE_FILES, ...SEEK_FILES])].filter(wanted);
const media = await makeLongMedia(path.join(folder, "media"), [...files, "wide.wav"].filter((n, i, all) => all.indexOf(n) === i));
const lineAt = 1800;
const projects = path.join(folder, "projects");
await writeProject(projects, { name: "Other", mediaFile: media["wide.wav"], segments: [{ start: 0, stop: 500, text: "Another hearing." }] });
for (const name of files)
  await writeProject(projects, {
    name: name.replace(/\W+/g, "-"),
    mediaFile: media[name],
    segments: [{ start: lineAt * 100, stop: lineAt * 100 + 500, text: "The court resumes." }],
  });

const app = await startDesktopApp({
  settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": projects, "transcription.soundOnFinish": false }),
});
const speakers = listenToSpeakers();
try {
  await app.session.command("POST", "/window/rect", { x: 0, y: 0, width: 1600, height: 900 });
  while (speakers.samples() === 0) await new Promise((resolve) => setTimeout(resolve, 50));
  for (const name of files) {
    const project = name.replace(/\W+/g, "-");
    if (LINE_FILES.includes(name) && lineClicks > 0) console.log(`${name}, ${lineClicks} line clicks before any Play: ${summary(await lineRounds(app.session, speakers, project, lineAt))}`);
    if (SEEK_FILES.includes(name) && seekRounds > 0) console.log(`${name}, ${seekRounds} seeks while playing: ${summary(await seekRoundsOn(app.session, speakers, project))}`);
  }
  if (idleSeconds >= 0 && wanted("two hours.mp3")) {
    const first = await firstPlayAfterWait(app.session, speakers, "two-hours-mp3");
    console.log(`two hours.mp3, Play ${idleSeconds} s after opening: ${first.ok ? `time moved after ${first.moved} s, first sound after ${first.heard} s` : `failed: ${first.why}`}`);
  }
  // The player says in the page's console each time it brought a stuck element back, and each
  // time it asked again for a seek that landed far from where it was asked.
  const said = (words) => app.output().split("\n").filter((line) => line.includes(words));
  const nudges = said("while playing: sought to"), landings = said(": sought again");
  console.log(`the player brought a stuck element back ${nudges.length} times${nudges.length ? `:\n  ${nudges.join("\n  ")}` : ""}`);
  console.log(`the player asked again for a seek that landed off ${landings.length} times${landings.length ? `:\n  ${landings.join("\n  ")}` : ""}`);
} finally {
  speakers.stop();
  await app.stop();
  await rm(folder, { recursive: true, force: true });
}
