// The desktop window's player at the size users work at, as a user drives it and hears it: the
// real application in its WebKitGTK window (through WebKitWebDriver), every format the import
// accepts in media of half an hour to two hours whose pitch rises with their time (e2e/
// chirpMedia.mjs), so that the sound at the sound server's speakers tells where it plays from.
// Run inside scripts/with-session after the build:
//   node bench/desktop_player.mjs [--lines N] [--rounds N] [--ends N] [--idle S] [--only NAME,…] [--bare auto|metadata|player]
//
// Prints, per file:
//   - lines: N clicks on a transcript line before any Play, each in a freshly opened project
//     (another project opened between two): how far from the line's start the sound came from,
//     and the sound server's time from the click until it was heard playing on;
//   - seeks: N clicks on the Seek bar while playing, three seconds of sound apart: how far from
//     the clicked point the sound came from, and how long after the click;
//   - the end, N times (default 1): played to its end, the Seek bar clicked at half while paused,
//     then Play;
// and once, the first Play after a project sat open for S seconds (default 70).
// With --bare, the same actions go to a bare media element of the window's engine (created by
// this script with that preload, or the player's choice of it, without the player's remedies of
// the engine's stalls), for comparison.
// Goals: every line is heard from its start (within 2 s), every seek within 6 s of the clicked
// point and the end's click from the click; a Play after the wait sounds within a second.
import { copyFile, link, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { CHIRP_FORMATS, chirpMedia } from "../e2e/chirpMedia.mjs";
import { startDesktopApp } from "../e2e/desktop.mjs";
import { MONITOR_RATE, clickSlider, heardFrom, listenToSpeakers, openProjectWithMedia } from "../e2e/playerAtSpeakers.mjs";
import { writeProject } from "../e2e/transcriptProjects.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}
const lineClicks = Number(option("--lines", 5));
const seekRounds = Number(option("--rounds", 30));
const idleSeconds = Number(option("--idle", 70));
const endRounds = Number(option("--ends", 1));
const only = option("--only", "");
const bare = option("--bare", "");
const reloadSeeks = process.argv.includes("--reload-seeks");

const LINE_AT = 0.45;
const LINE_BOUND = 2;
const SEEK_BOUND = 6;

const names = Object.keys(CHIRP_FORMATS).filter((name) => !CHIRP_FORMATS[name].refused && (only === "" || only.split(",").includes(name)));
const seconds = (from, to) => (to - from) / MONITOR_RATE;
const projectOf = (name) => name.replace(/\W+/g, "-");

/** Outcome of one judged step: how far off it was heard and after how long, or why it failed. */
async function judged(step, session) {
  try {
    return { ok: true, ...(await step()) };
  } catch (err) {
    const element = await session
      .execute(() => {
        const a = window.__bare ?? document.querySelector("section[aria-label] audio");
        return a && { currentTime: a.currentTime, paused: a.paused, seeking: a.seeking, readyState: a.readyState, networkState: a.networkState };
      })
      .catch(() => null);
    return { ok: false, why: `${err.message.split("\n")[0].slice(0, 300)}; the element: ${JSON.stringify(element)}` };
  }
}

// The two ways of driving the engine: the player's controls, or a bare element of this script's.
const player = {
  async open(session, name) {
    await openProjectWithMedia(session, "Other");
    await openProjectWithMedia(session, projectOf(name));
  },
  async clickLine(session) {
    const transcript = await session.getByRole("list", "Transcript");
    await transcript.clickRole("button", /^Play from (\d\d:)?\d\d:\d\d$/);
  },
  play: (session) => session.clickRole("button", "Play"),
  pause: (session) => session.execute(() => document.querySelector("section[aria-label] audio")?.pause()),
  async seekBar(session, fraction, duration) {
    return (await clickSlider(session, fraction, duration)).target;
  },
};

const bareElement = {
  async open(session, name, media) {
    await session.execute(
      (file, preload) => {
        window.__bare?.pause();
        window.__bare?.removeAttribute("src");
        window.__bare?.load();
        const audio = document.createElement("audio");
        // ("player": as the player would, Ogg read whole; see mediaPreload in ui/src/transcript/playerControls.ts)
        audio.preload = preload === "player" ? (/\.(ogg|oga|opus|opic)$/i.test(file) ? "auto" : "metadata") : preload;
        audio.src = window.__LEXORA_BRIDGE__.convertFileSrc(file);
        window.__bare = audio;
      },
      media[name].path,
      bare,
    );
    await session.waitInPage(() => isFinite(window.__bare.duration), `the bare element to load ${name}`);
  },
  clickLine: (session, at) => bareSeek(session, at, true),
  play: (session) => session.execute(() => void window.__bare.play()),
  pause: (session) => session.execute(() => window.__bare.pause()),
  async seekBar(session, fraction, duration) {
    await bareSeek(session, fraction * duration, false);
    return fraction * duration;
  },
};

/** A seek of the bare element; with --reload-seeks, the element is loaded afresh first. */
function bareSeek(session, time, play) {
  return session.execute(
    (time, play, reload) => {
      const a = window.__bare;
      const playing = play || !a.paused;
      const seek = () => {
        a.currentTime = time;
        if (playing) void a.play();
      };
      if (!reload) return seek();
      a.addEventListener("loadedmetadata", seek, { once: true });
      a.load();
    },
    time,
    play,
    reloadSeeks,
  );
}

const driver = bare ? bareElement : player;

async function lineRounds(session, speakers, name, media) {
  const chirp = media[name];
  const lineAt = Math.round(LINE_AT * chirp.seconds);
  const outcomes = [];
  for (let click = 0; click < lineClicks; click++) {
    await driver.open(session, name, media);
    outcomes.push(
      await judged(async () => {
        const clickedAt = speakers.samples();
        await driver.clickLine(session, lineAt);
        const heard = await heardFrom(speakers, chirp, clickedAt, `the line at ${lineAt} s`);
        return { off: heard.from - lineAt, after: seconds(clickedAt, heard.heardAt), before: heard.before };
      }, session),
    );
    await driver.pause(session);
  }
  return outcomes;
}

async function seekRoundsOn(session, speakers, name, media) {
  const chirp = media[name];
  await driver.open(session, name, media);
  await driver.play(session);
  await heardFrom(speakers, chirp, speakers.samples(), "the first play");
  const outcomes = [];
  let seed = 11;
  for (let round = 0; round < seekRounds; round++) {
    seed = (seed * 48271) % 2147483647;
    const fraction = 0.02 + (seed / 2147483647) * 0.95;
    const seekedAt = speakers.samples();
    outcomes.push(
      await judged(async () => {
        const target = await driver.seekBar(session, fraction, chirp.seconds);
        const heard = await heardFrom(speakers, chirp, seekedAt, `playing on from ${target.toFixed(1)} s`, { sought: true });
        return { off: heard.from - target, after: seconds(seekedAt, heard.heardAt), before: heard.before };
      }, session),
    );
    while (speakers.samples() - seekedAt < 3 * MONITOR_RATE) await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await driver.pause(session);
  return outcomes;
}

/** Plays the last seconds to the end, clicks the bar at half while paused, then Play. */
async function afterTheEnd(session, speakers, name, media) {
  const chirp = media[name];
  await driver.open(session, name, media);
  return judged(async () => {
    await driver.seekBar(session, 1 - 4 / chirp.seconds, chirp.seconds);
    await driver.play(session);
    const guard = Date.now() + 120_000;
    while (!(await session.execute(() => (window.__bare ?? document.querySelector("section[aria-label] audio")).ended))) {
      if (Date.now() > guard) {
        const element = await session.execute(() => {
          const a = window.__bare ?? document.querySelector("section[aria-label] audio");
          return { currentTime: a.currentTime, duration: a.duration, paused: a.paused, seeking: a.seeking, readyState: a.readyState, networkState: a.networkState };
        });
        throw new Error(`the media never ended: ${JSON.stringify(element)}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const target = await driver.seekBar(session, 0.5, chirp.seconds);
    const playedAt = speakers.samples();
    await driver.play(session);
    const heard = await heardFrom(speakers, chirp, playedAt, "playing from half after the end", { sought: true });
    return { off: heard.from - target, after: seconds(playedAt, heard.heardAt), before: heard.before };
  }, session);
}

async function firstPlayAfterWait(session, speakers, name, media) {
  await driver.open(session, name, media);
  await new Promise((resolve) => setTimeout(resolve, idleSeconds * 1000));
  const result = await judged(async () => {
    const pressedAt = speakers.samples();
    await driver.play(session);
    const heard = await heardFrom(speakers, media[name], pressedAt, "the first play");
    return { off: heard.from, after: seconds(pressedAt, heard.heardAt), before: heard.before };
  }, session);
  await driver.pause(session);
  return result;
}

function summary(outcomes, bound) {
  const failed = outcomes.filter((o) => !o.ok);
  const done = outcomes.filter((o) => o.ok);
  const within = done.filter((o) => Math.abs(o.off) <= bound);
  const sorted = (values) => values.sort((a, b) => a - b);
  const offs = sorted(done.map((o) => Math.abs(o.off)));
  const afters = sorted(done.map((o) => o.after));
  const median = (values) => (values.length ? values[Math.floor(values.length / 2)].toFixed(2) : "-");
  const worst = (values) => (values.length ? values.at(-1).toFixed(2) : "-");
  const astray = done.filter((o) => o.before.length > 0).length;
  return (
    `${within.length}/${outcomes.length} heard within ${bound} s; off by median ${median(offs)} s, worst ${worst(offs)} s; ` +
    `heard after median ${median(afters)} s, worst ${worst(afters)} s` +
    (astray ? `; ${astray} first played a moment from elsewhere` : "") +
    done.filter((o) => Math.abs(o.off) > bound).map((o) => `\n    off by ${o.off.toFixed(1)} s${o.before.length ? ` after ${JSON.stringify(o.before)}` : ""}`).join("") +
    failed.map((f) => `\n    failed: ${f.why}`).join("")
  );
}

const folder = await mkdtemp(path.join(tmpdir(), "lexora-bench-player-"));
const media = await chirpMedia([...new Set([...names, "hearing.wav"])]);
const projects = path.join(folder, "projects");
// The other project's media is a file of its own (the WAV, linked or copied): a project opened
// after one with the very same file keeps its player, which is not what this measures.
const otherMedia = path.join(folder, "other.wav");
await link(media["hearing.wav"].path, otherMedia).catch(() => copyFile(media["hearing.wav"].path, otherMedia));
await writeProject(projects, { name: "Other", mediaFile: otherMedia, segments: [{ start: 0, stop: 500, text: "Another hearing." }] });
for (const name of names) {
  const lineAt = Math.round(LINE_AT * media[name].seconds);
  await writeProject(projects, {
    name: projectOf(name),
    mediaFile: media[name].path,
    segments: [{ start: lineAt * 100, stop: lineAt * 100 + 500, text: "The court resumes." }],
  });
}

const app = await startDesktopApp({
  settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": projects, "transcription.soundOnFinish": false }),
});
const speakers = listenToSpeakers();
try {
  await app.session.command("POST", "/window/rect", { x: 0, y: 0, width: 1600, height: 900 });
  while (speakers.samples() === 0) await new Promise((resolve) => setTimeout(resolve, 50));
  console.log(bare ? `a bare media element, preload "${bare}"` : "the transcript page's player");
  for (const name of names) {
    if (lineClicks > 0) console.log(`${name}, ${lineClicks} line clicks before any Play: ${summary(await lineRounds(app.session, speakers, name, media), LINE_BOUND)}`);
    if (seekRounds > 0) console.log(`${name}, ${seekRounds} seeks while playing: ${summary(await seekRoundsOn(app.session, speakers, name, media), SEEK_BOUND)}`);
    const ends = [];
    for (let round = 0; round < endRounds; round++) ends.push(await afterTheEnd(app.session, speakers, name, media));
    if (endRounds > 0) console.log(`${name}, ${endRounds} paused clicks at half after the end: ${summary(ends, LINE_BOUND)}`);
  }
  if (idleSeconds >= 0 && names.includes("hearing.mp3")) {
    const first = await firstPlayAfterWait(app.session, speakers, "hearing.mp3", media);
    console.log(`hearing.mp3, Play ${idleSeconds} s after opening: ${summary([first], LINE_BOUND)}`);
  }
  // The player says in the page's console each time it brought a stuck element back, and each
  // time it asked again for a seek that did not end or was dropped.
  const said = (words) => app.output().split("\n").filter((line) => line.includes(words));
  const nudges = said("while playing: "), reasked = said(": asked again at");
  console.log(`the player brought a stuck element back ${nudges.length} times${nudges.length ? `:\n  ${nudges.join("\n  ")}` : ""}`);
  console.log(`the player asked again for a seek that did not end or was dropped ${reasked.length} times${reasked.length ? `:\n  ${reasked.join("\n  ")}` : ""}`);
} catch (err) {
  console.log(`${err.stack}\n${app.output().split("\n").slice(-60).join("\n")}`);
  process.exitCode = 1;
} finally {
  speakers.stop();
  await app.stop();
  await rm(folder, { recursive: true, force: true });
}
