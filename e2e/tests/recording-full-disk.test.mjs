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

    // What the project must hold is bounded by times the test knows on either side of the
    // recording's own, so that no verdict hangs on how long the machine takes for the steps
    // between: the recording begins after the start is asked for and no later than its first sound
    // on disk says (what is on disk, the sound since it began at the most), and ends after the
    // Stop is pressed and before its project exists.
    const startAsked = Date.now();
    await startRecording(page);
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

    const stopPressed = Date.now();
    await page.getByRole("button", { name: "Stop recording" }).click();
    const saved = await eventually(async () => {
      const found = await savedProjects(projects);
      return found.length === 1 && found[0].files.includes("audio.wav") && found[0];
    }, "the recording saved as a project");
    const atLeast = (stopPressed - firstSound) / 1000;
    const atMost = (Date.now() - startAsked) / 1000;
    await page.getByRole("button", { name: "Stop recording" }).waitFor({ state: "detached" });
    assert.deepEqual(await recordingState(page), { running: null, awaiting: [] });
    const seconds = await mediaSeconds(path.join(projects, saved.folder, "audio.wav"));
    // A second either way for the sound server's and the files' pieces of audio.
    assert.ok(seconds >= atLeast - 1 && seconds <= atMost + 1, `the project's audio lasts ${seconds} s; the recording lasted ${atLeast} to ${atMost} s`);
    assert.deepEqual(problems, []);
  });
});
