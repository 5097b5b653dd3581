// A recording through the served application in Chromium: the page starts it with the backend's
// devices of the session's sound server, stops it, and the main window turns the finished file into a
// saved project of the queue. Wherever the user goes while it runs, a Stop button stays in reach.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, afterEach, before, describe, test } from "node:test";
import { accessibilityFindings } from "../axe.mjs";
import { dropFiles, eventually, launchBrowser, recordingState, startServedApp, watchPage } from "../harness.mjs";

const run = promisify(execFile);
const hasSound = Boolean(process.env.PULSE_SERVER);

// One browser for the whole file: a launch costs about as much as a short test, and every start of
// the application serves at an address of its own, so no page of one start sees another's.
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe("recording in the main window", () => {
  let app;
  let projectsFolder;

  before(async () => {
    projectsFolder = await mkdtemp(path.join(tmpdir(), "lexora-e2e-projects-"));
    app = await startServedApp({
      settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": projectsFolder }),
    });
  });

  after(async () => {
    for (const page of browser?.pages() ?? []) await page.close();
    await app?.stop();
    if (projectsFolder) await rm(projectsFolder, { recursive: true, force: true });
  });

  test("a recording of the microphone ends in a saved project named after its file", async () => {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    await page.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);

    const devices = await page.evaluate(async () => {
      const bridge = window.__LEXORA_BRIDGE__;
      window.recordEvents = { levels: 0, finish: null, transcriptsChanged: false };
      bridge.listen("record_level", () => window.recordEvents.levels++);
      bridge.listen("record_finish", ({ payload }) => (window.recordEvents.finish = payload));
      window.addEventListener("zuvo:transcripts-changed", () => (window.recordEvents.transcriptsChanged = true));
      await bridge.eventsReady();
      return bridge.invoke("get_audio_devices");
    });
    const microphone = devices.find((device) => device.isInput && device.isDefault);
    assert.ok(microphone, `a default capture device among ${JSON.stringify(devices)}`);
    assert.ok(devices.some((device) => !device.isInput && device.isDefault), "a default output device");

    await page.evaluate((device) => window.__LEXORA_BRIDGE__.invoke("start_record", { devices: [device], recordingName: null }), microphone);
    // The meter's events show that audio flows; twenty of them (at most one per 100 ms) make about two seconds.
    await page.waitForFunction(() => window.recordEvents.levels >= 20);
    await page.evaluate(() => window.__LEXORA_BRIDGE__.emit("stop_record"));

    await page.waitForFunction(() => window.recordEvents.finish !== null);
    const finish = await page.evaluate(() => window.recordEvents.finish);
    assert.match(finish.name, /^\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.wav$/);
    assert.equal(path.basename(finish.path), finish.name);

    // The main window saved the recording as a project and told the saved-project lists.
    await page.waitForFunction(() => window.recordEvents.transcriptsChanged);
    const projectName = `Record-${finish.name.replace(/\.wav$/, "")}`;
    const folders = await readdir(projectsFolder);
    assert.equal(folders.length, 1, `one project folder in ${JSON.stringify(folders)}`);
    const files = await readdir(path.join(projectsFolder, folders[0]));
    const metadata = files.find((file) => file.endsWith(".json"));
    assert.ok(metadata, `a project file among ${JSON.stringify(files)}`);
    const project = JSON.parse(await readFile(path.join(projectsFolder, folders[0], metadata), "utf8"));
    assert.equal(project.name, projectName);
    assert.equal(project.modelPath, "elevenlabs:scribe_v2");
    assert.deepEqual(project.segments, []);
    assert.ok(files.some((file) => file.endsWith(".wav")), `the recording moved into the project: ${JSON.stringify(files)}`);
    assert.deepEqual(problems, []);
  });
});

describe("a running recording keeps its Stop button", { skip: !hasSound && "needs the session's PulseAudio (scripts/with-session)" }, () => {
  let app;
  let scratch;

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-stop-"));
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });
  after(async () => {
    for (const page of browser?.pages() ?? []) await page.close();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  /** The page, with counters of the backend's recording events. */
  async function openRecordingPage(projectsFolder) {
    app = await startServedApp({
      // Dropped media are transcribed at once: consent was given, and the service can't be reached.
      env: { CLOUD_API_BASE: "http://127.0.0.1:9" },
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "transcription.projectsPath": projectsFolder,
        "cloud.consentRemembered": true,
      }),
    });
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    await page.getByRole("button", { name: "Toggle recents" }).waitFor();
    await page.evaluate(async () => {
      const bridge = window.__LEXORA_BRIDGE__;
      window.recordEvents = { levels: 0, finished: 0 };
      bridge.listen("record_level", () => window.recordEvents.levels++);
      bridge.listen("record_finish", () => window.recordEvents.finished++);
      await bridge.eventsReady();
    });
    return { page, problems };
  }

  /** Waits for about two seconds of captured sound (at most one level event per 100 ms). */
  async function someSound(page) {
    const from = await page.evaluate(() => window.recordEvents.levels);
    await page.waitForFunction((n) => window.recordEvents.levels >= n + 20, from);
  }

  async function stopWith(page, button) {
    const finished = await page.evaluate(() => window.recordEvents.finished);
    await button.click();
    await page.waitForFunction((n) => window.recordEvents.finished > n, finished);
    await page.getByRole("button", { name: "Stop recording" }).waitFor({ state: "detached" });
  }

  test("a recording whose microphone has not delivered yet shows as starting, its time not counting, until its audio arrives", async () => {
    const { page, problems } = await openRecordingPage(path.join(scratch, "starting"));
    const clock = page.locator("time").filter({ hasText: /^\d{2,}:\d{2}$/ });
    // A suspended source delivers nothing until it is resumed.
    await run("pactl", ["suspend-source", "microphone", "1"]);
    try {
      await page.getByRole("button", { name: "Record", exact: true }).click();
      await page.getByRole("button", { name: "Record and transcribe" }).click();
      await page.getByRole("status").filter({ hasText: "Starting…" }).waitFor();
      await eventually(async () => (await recordingState(page)).running?.phase === "starting", "the backend's starting recording");
      assert.equal(await clock.count(), 0);
      await page.getByRole("button", { name: "Stop recording" }).waitFor();
      assert.deepEqual(await accessibilityFindings(page), []);
    } finally {
      await run("pactl", ["suspend-source", "microphone", "0"]);
    }
    await clock.waitFor();
    assert.equal(await page.getByRole("status").filter({ hasText: "Starting…" }).count(), 0);
    assert.equal((await recordingState(page)).running?.phase, "recording");
    await stopWith(page, page.getByRole("button", { name: "Stop recording" }));
    assert.deepEqual(problems, []);
  });

  test("a device that falls silent while the others record is named in a polite status, and in the finished recording's warning", async () => {
    const { page, problems } = await openRecordingPage(path.join(scratch, "silent"));
    const noAudio = page.getByRole("status").filter({ hasText: "No audio from Microphone" });
    await page.getByRole("button", { name: "Record", exact: true }).click();
    await page.getByRole("button", { name: "Record and transcribe" }).click();
    await page.locator("time").filter({ hasText: /^\d{2,}:\d{2}$/ }).waitFor();
    await run("pactl", ["suspend-source", "microphone", "1"]);
    try {
      await noAudio.waitFor();
      // The speakers go on recording, and the clock with them.
      assert.equal((await recordingState(page)).running?.phase, "recording");
      assert.deepEqual(await accessibilityFindings(page), []);
    } finally {
      await run("pactl", ["suspend-source", "microphone", "0"]);
    }
    // Once the microphone delivers again, nothing is said.
    await noAudio.waitFor({ state: "detached" });
    await run("pactl", ["suspend-source", "microphone", "1"]);
    try {
      await noAudio.waitFor();
      await stopWith(page, page.getByRole("button", { name: "Stop recording" }));
    } finally {
      await run("pactl", ["suspend-source", "microphone", "0"]);
    }
    await page.getByText(/No audio came from "Microphone" for \d+ s/).waitFor();
    assert.deepEqual(problems, []);
  });

  test("a drop, New transcription and a recording asked by the meeting prompt never take the Stop button away", async () => {
    const projectsFolder = path.join(scratch, "projects");
    const media = path.join(scratch, "hearing.wav");
    await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-y", media]);
    const { page, problems } = await openRecordingPage(projectsFolder);
    const stop = page.getByRole("button", { name: "Stop recording" });

    // A recording from the record panel.
    await page.getByRole("button", { name: "Record", exact: true }).click();
    await page.getByRole("button", { name: "Record and transcribe" }).click();
    await stop.waitFor();
    await someSound(page);

    // A drop opens the transcript page for the dropped file: the recording shows in the header strip.
    await dropFiles(page, [media]);
    await page.getByRole("heading", { level: 1, name: "hearing" }).waitFor();
    await page.getByRole("group", { name: "Recording controls" }).getByRole("button", { name: "Stop recording" }).waitFor();

    // "New transcription" goes back to the home screen, which keeps the record panel.
    await page.getByRole("button", { name: "New transcription" }).click();
    await page.getByRole("button", { name: "Record", exact: true, pressed: true }).waitFor();
    assert.equal(await stop.count(), 1);
    await someSound(page);
    await stopWith(page, stop);
    // The recording became a job: the transcript page shows it.
    await page.getByRole("heading", { level: 1, name: /^Record-/ }).waitFor();

    // A recording asked for by the meeting prompt while the transcript page shows.
    await page.evaluate(() => window.__LEXORA_BRIDGE__.emit("meeting-prompt-start-recording", { microphone: true, systemAudio: false }));
    await stop.waitFor();
    await someSound(page);
    await stopWith(page, stop);

    // Each finished recording is saved as a project of its own.
    await eventually(async () => (await readdir(projectsFolder)).length === 2, "two recordings saved as projects");
    assert.deepEqual(problems.filter((p) => !/transcri|127\.0\.0\.1:9|Failed to load resource/i.test(p)), []);
  });
});
