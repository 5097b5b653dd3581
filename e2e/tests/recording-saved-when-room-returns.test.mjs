// A recording that waits for room on its disk is saved in the same run once the disk takes files
// again, without a reload or a restart: stopped on a disk without inodes, recovered at a start on
// a disk still without inodes after a kill, or after "Quit now" on a disk full of data. The page's
// save is refused while the disk is full; once room returns it becomes exactly one project that
// holds both devices' audio (their mix is made first), and nothing of it is left in the working folder.
// Stopped on a disk without inodes, its record panel says meanwhile that it waits for room, as it
// does when the disk runs out of space, until its project is made.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, afterEach, before, describe, test } from "node:test";
import {
  capturedSeconds,
  eventually,
  holdMountNamespace,
  launchBrowser,
  openAppPage,
  recordingState,
  requestClose,
  savedProjects,
  startRecording,
  startServedApp,
  watchPage,
} from "../harness.mjs";

const run = promisify(execFile);
const hasSound = Boolean(process.env.PULSE_SERVER);
const REFUSED = /The recording's record cannot be written/;
const STOPPED_WAITS = "Stopped, waiting for room on the disk to be saved";

/** Plays a tone into a sink of the session's sound server until stopped; resolves once its stream plays. */
async function playTone(sink, frequency) {
  const player = spawn("ffmpeg", ["-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", `sine=frequency=${frequency}:sample_rate=44100`,
    "-af", "volume=0.5", "-f", "pulse", "-device", sink, `tone${frequency}`], { stdio: "ignore" });
  await eventually(async () => (await run("pactl", ["list", "sink-inputs"])).stdout.includes(`media.name = "tone${frequency}"`), `the ${frequency} Hz tone`);
  return { stop: () => player.kill("SIGTERM") };
}

/** The amplitude of a tone in a 16-bit mono WAV file (Goertzel over all its samples). */
async function toneLevel(file, frequency) {
  const bytes = await readFile(file);
  const at = bytes.indexOf("data") + 8;
  const rate = bytes.readUInt32LE(24);
  const n = Math.floor((bytes.length - at) / 2);
  const k = 2 * Math.cos((2 * Math.PI * frequency) / rate);
  let a = 0;
  let b = 0;
  for (let i = 0; i < n; i += 1) {
    const c = bytes.readInt16LE(at + 2 * i) / 32768 + k * a - b;
    b = a;
    a = c;
  }
  return (Math.sqrt(a * a + b * b - k * a * b) * 2) / n;
}

/** The files the application keeps in its working folders (the disk's fillers aside). */
async function workingFiles(app) {
  const root = app.seen(app.stateDir);
  const files = [];
  for (const day of (await readdir(root).catch(() => [])).filter((name) => name.startsWith("zuvo_temp_")))
    files.push(...(await readdir(path.join(root, day))));
  return files;
}

describe("a recording waiting for room is saved once the disk takes files again", { skip: !hasSound && "needs the session's PulseAudio (scripts/with-session)" }, () => {
  let browser;
  let scratch;
  let projects;
  let tones = [];
  /** The starts of the application in this test, the latest last. */
  let apps = [];
  let heldNamespace;

  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(async () => {
    for (const tone of tones) tone.stop();
    tones = [];
    for (const app of apps.reverse()) await app.stop();
    apps = [];
    await heldNamespace?.close();
    heldNamespace = undefined;
    for (const page of browser.pages()) await page.close();
    if (scratch) await rm(scratch, { recursive: true, force: true });
    scratch = undefined;
  });
  after(async () => {
    await browser?.close();
  });

  /** The application with its working folder on a small disk of 64 MB and 400 files; the projects on a disk with room. Tones play into both devices. */
  async function startOnSmallDisk() {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-room-returns-"));
    projects = path.join(scratch, "projects");
    await mkdir(projects);
    tones = [await playTone("mic_feed", 440), await playTone("speakers", 1000)];
    const app = await startServedApp({
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "transcription.projectsPath": projects,
        "transcription.soundOnFinish": false,
        "recording.autoTranscribeAfterRecording": false,
      }),
      smallDisks: [{ path: "state", size: "64m", inodes: 400 }],
    });
    apps.push(app);
    return app;
  }

  /** A page of the application, with the backend's answers to its saves and give-backs as they come. */
  async function openPage(app) {
    const page = await browser.newPage();
    watchPage(page);
    const answers = { saves: [], givenBack: 0 };
    page.on("response", async (response) => {
      if (!response.url().includes("/ipc/invoke")) return;
      const cmd = response.request().postDataJSON()?.cmd;
      if (cmd === "recording_saved") answers.saves.push(await response.text().catch(() => ""));
      if (cmd === "return_finished_recording") answers.givenBack += 1;
    });
    await openAppPage(page, app);
    return { page, answers };
  }

  /** The page's save was refused for want of room, and it gave the recording back: no project holds it. */
  async function saveRefused({ page, answers }) {
    await eventually(() => answers.givenBack > 0, "the recording given back");
    await eventually(() => answers.saves.some((text) => REFUSED.test(text)), "the refusal's reason");
    assert.equal((await recordingState(page)).awaiting.length, 1);
    // The project the page made for the refused copy goes once the backend holds the recording again.
    await eventually(async () => (await savedProjects(projects)).length === 0, "the refused project removed");
  }

  /**
   * Once room returns (`free`), without a reload: one project with both tones, and the backend
   * holds nothing more of the recording (no mix left to make, so no second project can follow).
   */
  async function oneProjectWithBothTones(page, app, free) {
    await free();
    const roomReturned = Date.now();
    const [saved] = await eventually(async () => {
      const found = await savedProjects(projects);
      return found.length > 0 && found.every((p) => p.files.includes("audio.wav")) && found;
    }, "the recording's project");
    // Printed for the record, not judged: how soon the project followed the room.
    console.log(`the project was saved ${((Date.now() - roomReturned) / 1000).toFixed(1)} s after room returned`);
    await eventually(async () => {
      const state = await recordingState(page);
      return state.running === null && state.awaiting.length === 0 && (await workingFiles(app)).length === 0;
    }, "nothing of the recording left in the backend");
    assert.deepEqual((await savedProjects(projects)).map((p) => p.folder), [saved.folder]);
    const audio = path.join(projects, saved.folder, "audio.wav");
    assert.ok((await toneLevel(audio, 440)) > 0.01, "the microphone's tone");
    assert.ok((await toneLevel(audio, 1000)) > 0.01, "the speakers' tone");
  }

  /** A recording on the small disk with 2 s of sound on it, then `fill` ("fillInodes" or "fillDisk") applied to the disk. */
  async function recordThenFill(fill) {
    const app = await startOnSmallDisk();
    const opened = await openPage(app);
    await startRecording(opened.page);
    await eventually(async () => (await capturedSeconds(app)) >= 2, "2 s of sound on disk");
    await app[fill]("state");
    return { app, ...opened };
  }

  /** The next start, on the disk `earlier` left still full: its page's save is refused, and once `free` gives room, one project. */
  async function restartOnTheFullDisk(earlier, free) {
    const app = await startServedApp({ restartOf: earlier, mountNamespace: heldNamespace.path });
    apps.push(app);
    const opened = await openPage(app);
    await saveRefused(opened);
    await oneProjectWithBothTones(opened.page, app, () => heldNamespace[free]("state"));
  }

  test("stopped on a disk without inodes", async () => {
    const opened = await recordThenFill("fillInodes");
    // The captures grow on without new files.
    await eventually(async () => (await capturedSeconds(opened.app)) >= 4, "4 s of sound on disk");
    const stop = opened.page.getByRole("button", { name: "Stop recording" });
    await stop.click();
    await saveRefused(opened);
    // Its project refused, it waits for room: the record panel says so, as for a disk out of space,
    // with where to free it; its Stop has nothing left to do.
    const waits = opened.page.getByRole("status").filter({ hasText: STOPPED_WAITS });
    await waits.waitFor();
    const warning = opened.page.getByRole("alert", { name: "The disk is full" });
    assert.ok((await warning.textContent()).includes(`Free space on the disk that holds ${opened.app.stateDir}`), await warning.textContent());
    assert.equal(await stop.isDisabled(), true);
    // It still says so when room returns, and goes once the project is made.
    assert.equal(await waits.isVisible(), true);
    await oneProjectWithBothTones(opened.page, opened.app, () => opened.app.freeInodes("state"));
    await waits.waitFor({ state: "detached" });
    await warning.waitFor({ state: "detached" });
  });

  test("killed while the disk had no inodes, and recovered at a start on the disk still without them", async () => {
    const { app: killed, page } = await recordThenFill("fillInodes");
    await eventually(async () => (await capturedSeconds(killed)) >= 4, "4 s of sound on disk");
    heldNamespace = await holdMountNamespace(killed);
    process.kill(killed.pid, "SIGKILL");
    await killed.exited;
    await page.close();
    await restartOnTheFullDisk(killed, "freeInodes");
  });

  test('"Quit now" on a disk full of data, and a start while it is still full', async () => {
    const { app: quit, page } = await recordThenFill("fillDisk");
    await page.getByRole("alert", { name: "The disk is full" }).waitFor();
    heldNamespace = await holdMountNamespace(quit);
    await requestClose(page, { label: "main", quit: true });
    await page.getByRole("dialog", { name: "The recording is waiting for room on the disk" }).getByRole("button", { name: "Quit now" }).click();
    assert.deepEqual(await quit.exited, { code: 0, signal: null });
    await page.close();
    await restartOnTheFullDisk(quit, "freeDisk");
  });
});
