// Work that belongs to a recording or a project outlives the screen that showed it: a recording
// survives a reload of its page and can still be stopped, and closing the application never drops a
// recording or a project that is still being written.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, afterEach, before, describe, test } from "node:test";
import {
  capturedSeconds,
  dropFiles,
  eventually,
  holdCommand,
  launchBrowser,
  openAppPage,
  recordFor,
  recordingState,
  requestClose,
  savedProjects as savedIn,
  shownSeconds,
  startRecording,
  startServedApp,
  watchPage,
  within,
} from "../harness.mjs";
import { startCloudPeer } from "../peers.mjs";

const run = promisify(execFile);
const hasSound = Boolean(process.env.PULSE_SERVER);

describe("work outlives the screen that showed it", () => {
  let browser;
  let cloud;
  let app;
  let scratch;
  let projects;

  before(async () => {
    browser = await launchBrowser();
    cloud = await startCloudPeer();
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
    if (scratch) await rm(scratch, { recursive: true, force: true });
    scratch = undefined;
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  async function start() {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-outlives-"));
    projects = path.join(scratch, "projects");
    await mkdir(projects);
    await cloud.config({ transcript: { segments: [{ start: 0, stop: 180, text: "Se abre la sesión.", speaker: 0 }] } });
    app = await startServedApp({
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "transcription.projectsPath": projects,
        "transcription.soundOnFinish": false,
        "cloud.consentRemembered": true,
      }),
      env: { CLOUD_API_BASE: cloud.apiBase, LEXORA_CLOUD_KEY: "" },
    });
    const page = await browser.newPage();
    const problems = watchPage(page);
    await openAppPage(page, app);
    return { page, problems };
  }

  const savedProjects = () => savedIn(projects);

  test("a recording outlives a reload of its page, which shows it with its time and its Stop", { skip: !hasSound && "needs the session's PulseAudio (scripts/with-session)" }, async () => {
    const { page, problems } = await start();
    await startRecording(page);
    await recordFor(page, 3);

    await page.reload();
    await page.getByRole("button", { name: "Toggle recents" }).waitFor();
    const stop = page.getByRole("button", { name: "Stop recording" });
    await stop.waitFor();
    assert.ok((await shownSeconds(page)) >= 3, "the time counts from the recording's start, not from the reload");
    // A second recording is refused in words, never started behind the first.
    const refused = await page.evaluate(async () => {
      const bridge = window.__LEXORA_BRIDGE__;
      const devices = await bridge.invoke("get_audio_devices");
      return bridge.invoke("start_record", { devices: devices.filter((d) => d.isInput && d.isDefault), recordingName: null }).then(() => "started", (error) => error);
    });
    assert.equal(refused, "A recording is already running");

    await stop.click();
    await stop.waitFor({ state: "detached" });
    const [saved] = await eventually(async () => {
      const found = await savedProjects();
      return found.length === 1 && found;
    }, "the recording saved as a project");
    assert.match(saved.project.name, /^Record-/);
    assert.ok(saved.files.includes("audio.wav"), JSON.stringify(saved.files));
    assert.deepEqual(await recordingState(page), { running: null, awaiting: [] });
    assert.deepEqual(problems, []);
  });

  test("closing during a recording (after a reload) asks, then saves the recording as a project before the application ends", { skip: !hasSound && "needs the session's PulseAudio (scripts/with-session)" }, async () => {
    const { page } = await start();
    await startRecording(page);
    await recordFor(page, 2);
    await page.reload();
    await page.getByRole("button", { name: "Stop recording" }).waitFor();
    await page.evaluate(() => window.__LEXORA_BRIDGE__.eventsReady());

    // Declined, nothing happens: the recording goes on, more of its sound reaches the disk.
    let declined;
    const asked = new Promise((resolve) => (declined = resolve));
    page.once("dialog", (dialog) => void dialog.dismiss().then(declined));
    await requestClose(page);
    await asked;
    const onDisk = await capturedSeconds(app);
    await eventually(async () => (await capturedSeconds(app)) > onDisk, "more sound on disk after the declined close");
    assert.equal(app.running(), true);
    assert.equal((await recordingState(page)).running?.phase, "recording");

    let question = "";
    page.once("dialog", (dialog) => {
      question = dialog.message();
      void dialog.accept();
    });
    await requestClose(page);
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.equal(question, "A recording is running. Stop it, save it as a project and exit?");
    const found = await savedProjects();
    assert.equal(found.length, 1, "the recording became a project before the end");
    assert.ok(found[0].files.includes("audio.wav"), JSON.stringify(found[0].files));
  });

  test("closing after New while a finished transcript's project is still being created asks nothing and waits for the project", async () => {
    const { page } = await start();
    // The media copy of the new project is answered only when the test lets it (a large video's copy takes a while).
    const copy = await holdCommand(page, "plugin:fs|copy_file");
    const media = path.join(scratch, "hearing.wav");
    await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-y", media]);
    await dropFiles(page, [media]);
    await within(copy.started, "the media copy");

    await page.getByRole("button", { name: "New transcription" }).click();
    // Nothing would be lost: no question (one asked is noted, and accepted so the test goes on), only
    // word that the work is being saved.
    const questions = [];
    page.on("dialog", (dialog) => {
      questions.push(dialog.message());
      void dialog.accept();
    });
    await requestClose(page);
    await page.getByText("Saving your work before closing…").waitFor();
    // It cannot have ended meanwhile: the project it waits for still waits for its copy.
    assert.equal(app.running(), true, "the application waits for the project being created");
    copy.release();
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.deepEqual(questions, []);
    const [saved, ...others] = await savedProjects();
    assert.ok(saved, "the project exists");
    assert.deepEqual(others, []);
    assert.deepEqual(saved.project.segments.map((s) => s.text), ["Se abre la sesión."]);
    assert.ok(saved.files.includes("audio.wav"), JSON.stringify(saved.files));
  });
});
