// Quitting while the disk refuses a recording's audio: the recording waits in memory for room, and
// so would the exit, out of sight, for as long as the disk stays full. The tray's Quit brings the
// window forward and asks (a real dialog, found by its role and name, with the focus on waiting):
// waiting keeps the application running until the recording is saved, then it quits; quitting now
// ends it at once, and the next start recovers as a project what was on disk.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { findingsInBothThemes } from "../axe.mjs";
import {
  capturedSeconds,
  eventually,
  holdMountNamespace,
  launchBrowser,
  mediaSeconds,
  openAppPage,
  recordingState,
  requestClose,
  savedProjects,
  startRecording,
  startServedApp,
  watchPage,
} from "../harness.mjs";

const hasSound = Boolean(process.env.PULSE_SERVER);
const QUESTION = "The recording is waiting for room on the disk";
const STOPPED_WAITS = "Stopped, waiting for room on the disk to be saved";
const QUITS_ONCE_SAVED = "Lexora AI quits once the recording is saved";

describe("quitting while a recording waits for room on the disk", { skip: !hasSound && "needs the session's PulseAudio (scripts/with-session)" }, () => {
  let browser;
  let scratch;
  let projects;
  /** The starts of the application in this test, the latest last. */
  let apps = [];
  let heldNamespace;

  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(async () => {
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

  /**
   * A recording held in memory by a full disk: the working folder on a small disk, filled once the
   * recording has sound on it; the projects on a disk with room. Then the tray's Quit, with the
   * window hidden.
   */
  async function quitWhileTheRecordingWaits() {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-quit-waits-"));
    projects = path.join(scratch, "projects");
    await mkdir(projects);
    const app = await startServedApp({
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "transcription.projectsPath": projects,
        "transcription.soundOnFinish": false,
        "recording.autoTranscribeAfterRecording": false,
      }),
      smallDisks: [{ path: "state", size: "64m" }],
    });
    apps.push(app);
    const page = await browser.newPage();
    const problems = watchPage(page);
    await openAppPage(page, app);
    await startRecording(page);
    await eventually(async () => (await capturedSeconds(app)) >= 2, "2 s of sound on disk");
    await app.fillDisk("state");
    await page.getByRole("alert", { name: "The disk is full" }).waitFor();

    await page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("plugin:window|hide"));
    await requestClose(page, { label: "main", quit: true });
    const question = page.getByRole("dialog", { name: QUESTION });
    await question.waitFor();
    assert.equal(await page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("plugin:window|is_visible")), true, "asked in the window shown");
    const text = await question.textContent();
    assert.match(text, /\d+ s of the recording are held in memory until the disk has room for them\./);
    assert.ok(text.includes(`Free space on the disk that holds ${app.stateDir}`), text);
    assert.match(text, /Quit now, and what the memory holds is lost; what is already on the disk stays, and the next start recovers it\./);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Wait, then quit");
    return { app, page, problems, question };
  }

  test("waiting stops the recording and keeps the application, saying so, until the recording is saved once there is room; then it quits", async () => {
    const { app, page, problems, question } = await quitWhileTheRecordingWaits();
    assert.deepEqual(await findingsInBothThemes(page, "the quit question"), []);

    await question.getByRole("button", { name: "Wait, then quit" }).click();
    await question.waitFor({ state: "detached" });
    // The recording is stopped and waits for room; the application answers meanwhile.
    const waiting = await eventually(async () => {
      const { running } = await recordingState(page);
      return running?.phase === "finishing" && running;
    }, "the recording stopped, waiting for room");
    assert.equal(waiting.storage?.writing, false, JSON.stringify(waiting.storage));
    assert.equal(await Promise.race([app.exited.then(() => "ended"), Promise.resolve("running")]), "running");

    // The recording's controls say that it stopped and waits for room: no clock counts on, and its Stop has nothing left to do.
    await page.getByRole("status").filter({ hasText: STOPPED_WAITS }).waitFor();
    assert.equal(await page.getByText(/^\d\d:\d\d$/).count(), 0, "no elapsed time shown");
    assert.equal(await page.getByRole("button", { name: "Stop recording" }).isDisabled(), true);
    // A notice that stays says that the application quits by itself once there is room, and where to free it;
    // it is still there once the passing "Saving your work…" notice, raised with it, has gone.
    const toasts = page.getByRole("region", { name: /^Notifications/ }).getByRole("listitem");
    const notice = toasts.filter({ hasText: QUITS_ONCE_SAVED });
    await notice.waitFor();
    assert.ok((await notice.textContent()).includes(`Free space on the disk that holds ${app.stateDir}`), await notice.textContent());
    await toasts.filter({ hasText: "Saving your work before closing…" }).waitFor({ state: "detached" });
    assert.equal(await notice.isVisible(), true, "the notice stays");
    assert.deepEqual(await findingsInBothThemes(page, "waiting to quit"), []);

    // Asked again by a second Quit, the question closes by itself once the disk has room: nothing waits any more.
    await requestClose(page, { label: "main", quit: true });
    await question.waitFor();
    // Checked before the exit, which cuts the page's event stream.
    assert.deepEqual(problems, []);

    await app.freeDisk("state");
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    // The page heard the room come back before the recording's end, which the exit waited for: the
    // question and the notice are on their way out (each leaves once its closing animation ends).
    await question.waitFor({ state: "detached" });
    await notice.waitFor({ state: "detached" });
    const saved = await savedProjects(projects);
    assert.equal(saved.length, 1, JSON.stringify(saved));
    assert.ok(saved[0].files.includes("audio.wav"), JSON.stringify(saved[0]));
  });

  test("quitting now ends the application at once; the next start recovers what was on disk as a project", async () => {
    const { app, question } = await quitWhileTheRecordingWaits();
    const onDisk = await capturedSeconds(app);
    // The small disk goes with the application's mount namespace: kept for the next start.
    heldNamespace = await holdMountNamespace(app);

    await question.getByRole("button", { name: "Quit now" }).click();
    assert.deepEqual(await app.exited, { code: 0, signal: null });

    await heldNamespace.freeDisk("state");
    const next = await startServedApp({ restartOf: app, mountNamespace: heldNamespace.path });
    apps.push(next);
    const page = await browser.newPage();
    const problems = watchPage(page);
    await openAppPage(page, next);
    const [recovered] = await eventually(async () => {
      const found = await savedProjects(projects);
      return found.length === 1 && found[0].files.includes("audio.wav") && found;
    }, "the recovered recording's project");
    const seconds = await mediaSeconds(path.join(projects, recovered.folder, "audio.wav"));
    assert.ok(seconds >= onDisk - 0.5, `the project's audio lasts ${seconds} s of the ${onDisk} s on disk at the quit`);
    assert.deepEqual(problems, []);
  });
});
