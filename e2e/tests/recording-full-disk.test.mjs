// A full disk during a recording loses none of it: while the disk refuses the audio, the recording
// is held in memory and its controls say so (what, for how long, where to free space), to a screen
// reader too; once space is freed the warning goes, and the finished recording's project holds
// every second recorded, before, during and after the full disk.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { accessibilityFindings } from "../axe.mjs";
import {
  capturedSeconds,
  eventually,
  launchBrowser,
  mediaSeconds,
  openAppPage,
  recordFor,
  recordingState,
  savedProjects,
  shownSeconds,
  startRecording,
  startServedApp,
  watchPage,
} from "../harness.mjs";

const hasSound = Boolean(process.env.PULSE_SERVER);

describe("a recording while the disk is full", { skip: !hasSound && "needs the session's PulseAudio (scripts/with-session)" }, () => {
  let browser;
  let app;
  let scratch;

  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
    for (const page of browser.pages()) await page.close();
    if (scratch) await rm(scratch, { recursive: true, force: true });
    scratch = undefined;
  });
  after(async () => {
    await browser?.close();
  });

  test("is held in memory with a warning while the disk is full, and its project holds every second once space is freed", async () => {
    // The projects live on a disk with room; the working folder, where the recording is written, on a small one.
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-full-disk-"));
    const projects = path.join(scratch, "projects");
    await mkdir(projects);
    app = await startServedApp({
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "transcription.projectsPath": projects,
        "transcription.soundOnFinish": false,
        "recording.autoTranscribeAfterRecording": false,
      }),
      smallDisks: [{ path: "state", size: "64m" }],
    });
    const page = await browser.newPage();
    const problems = watchPage(page);
    await openAppPage(page, app);

    await startRecording(page);
    // The recording's sound begins once its devices are open: when its capture first holds some.
    const firstSound = await eventually(async () => {
      const seconds = await capturedSeconds(app);
      return seconds > 0 && Date.now() - seconds * 1000;
    }, "the first sound on disk");
    await recordFor(page, 3);

    await app.fillDisk("state");
    const filledAt = await shownSeconds(page);
    const warning = page.getByRole("alert", { name: "The disk is full" });
    await warning.waitFor();
    const text = await warning.textContent();
    assert.match(text, /The recording is held in memory until it can be written\. Room left: \d/);
    assert.ok(text.includes(`Free space on the disk that holds ${app.stateDir}`), text);
    // The warning is not a toast: it holds on, the backend tells it to whoever asks, and a reloaded page shows it again.
    const { storage } = (await recordingState(page)).running;
    assert.equal(storage?.writing, false, JSON.stringify(storage));
    await page.reload();
    await warning.waitFor();
    assert.deepEqual(await accessibilityFindings(page), []);
    await recordFor(page, filledAt + 4);

    await app.freeDisk("state");
    await warning.waitFor({ state: "detached" });
    await recordFor(page, (await shownSeconds(page)) + 3);

    const stopSent = page.waitForResponse((response) => response.url().includes("/ipc/emit") && response.request().postDataJSON()?.event === "stop_record");
    await page.getByRole("button", { name: "Stop recording" }).click();
    await stopSent;
    const recorded = (Date.now() - firstSound) / 1000;

    const saved = await eventually(async () => {
      const found = await savedProjects(projects);
      return found.length === 1 && found[0].files.includes("audio.wav") && found[0];
    }, "the recording saved as a project");
    await page.getByRole("button", { name: "Stop recording" }).waitFor({ state: "detached" });
    assert.deepEqual(await recordingState(page), { running: null, awaiting: [] });
    const seconds = await mediaSeconds(path.join(projects, saved.folder, "audio.wav"));
    assert.ok(Math.abs(seconds - recorded) <= 1, `the project's audio lasts ${seconds} s of the ${recorded} s recorded`);
    assert.deepEqual(problems, []);
  });
});
