// A recording is never lost and never made twice: whatever the user does while it runs or finishes
// (reloads the page with a slow event stream, stops it from a second tab, stops it before its start
// was answered, quits from the tray), whatever ends the backend (a kill) or whatever the way between
// them loses (the answer of the hand-over), the recording becomes exactly one project with its
// audio, listed once among the recents.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { accessibilityFindings } from "../axe.mjs";
import {
  capturedSeconds,
  eventually,
  holdCommand,
  holdToasts,
  invokeBackend,
  launchBrowser,
  mediaSeconds,
  openAppPage,
  recordFor,
  recordingState,
  requestClose,
  savedProjects,
  startRecording,
  startServedApp,
  watchPage,
} from "../harness.mjs";
import { startCloudPeer } from "../peers.mjs";

const hasSound = Boolean(process.env.PULSE_SERVER);

describe("a recording becomes exactly one project", { skip: !hasSound && "needs the session's PulseAudio (scripts/with-session)" }, () => {
  let browser;
  let cloud;
  let scratch;
  let projects;
  /** The starts of the application in this test, the latest last. */
  let apps = [];

  before(async () => {
    browser = await launchBrowser();
    cloud = await startCloudPeer();
  });
  afterEach(async () => {
    for (const app of apps.reverse()) await app.stop();
    apps = [];
    for (const page of browser.pages()) await page.close();
    if (scratch) await rm(scratch, { recursive: true, force: true });
    scratch = undefined;
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  /** Starts the application over a fresh projects folder; `settings` are added to the file. */
  async function startApp(settings = {}) {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-never-lost-"));
    projects = path.join(scratch, "projects");
    await mkdir(projects);
    const app = await startServedApp({
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "transcription.projectsPath": projects,
        "transcription.soundOnFinish": false,
        "cloud.consentRemembered": true,
        ...settings,
      }),
      env: cloudEnv(),
    });
    apps.push(app);
    return app;
  }

  const cloudEnv = () => ({ CLOUD_API_BASE: cloud.apiBase, LEXORA_CLOUD_KEY: "" });

  async function openPage(app) {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await openAppPage(page, app);
    return { page, problems };
  }

  /** Every dialog the page raises, accepted so the test goes on to say what it asked. */
  function noteDialogs(page) {
    const dialogs = [];
    page.on("dialog", (dialog) => {
      dialogs.push(`${dialog.type()}: ${dialog.message()}`);
      void dialog.accept();
    });
    return dialogs;
  }

  /** The one project the recording became, once it is complete with its audio. */
  async function theOneProject() {
    return eventually(async () => {
      const found = await savedProjects(projects);
      return found.length === 1 && found[0].files.includes("audio.wav") && found[0];
    }, "the recording saved as a project");
  }

  /** Waits for the recording's project, checks that it is the only one so far, and answers it. */
  async function exactlyOneProject() {
    const saved = await theOneProject();
    assert.match(saved.project.name, /^Record-\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}$/);
    assert.deepEqual((await savedProjects(projects)).map((p) => p.folder), [saved.folder]);
    return saved;
  }

  const recentsRows = (page) => page.getByRole("navigation", { name: "Recents" }).getByRole("list", { name: "Recents" }).getByRole("listitem");

  /** The page's recents list shows the project once. */
  async function listedOnce(page, name) {
    const rows = recentsRows(page);
    await rows.filter({ hasText: name }).first().waitFor();
    const texts = await rows.allTextContents();
    assert.equal(texts.filter((text) => text.startsWith(name)).length, 1, texts.join(" | "));
    assert.equal(texts.length, 1, texts.join(" | "));
  }

  test("a reload while the recording finishes, with a slow event stream, makes it one project; closing then loses nothing", async () => {
    const app = await startApp();
    const { page, problems } = await openPage(app);
    const dialogs = noteDialogs(page);
    await startRecording(page);
    await recordFor(page, 3);

    // The reloaded page's event stream connects late: only once the backend has ended the
    // recording, so that its end is told while the stream is down.
    await page.route(
      "**/ipc/events**",
      async (route) => {
        await eventually(async () => (await invokeBackend(app, "get_recording_state")).running === null, "the recording's end in the backend");
        await route.continue().catch(() => {});
      },
      { times: 1 },
    );
    const stopSent = page.waitForResponse((response) => response.url().includes("/ipc/emit") && response.request().postDataJSON()?.event === "stop_record");
    await page.getByRole("button", { name: "Stop recording" }).click();
    await stopSent;
    await page.reload();
    await page.getByRole("button", { name: "Toggle recents" }).waitFor();

    const saved = await exactlyOneProject();
    await listedOnce(page, saved.project.name);
    await page.getByRole("button", { name: "Stop recording" }).waitFor({ state: "detached" });
    assert.deepEqual(await recordingState(page), { running: null, awaiting: [] });

    assert.deepEqual(problems, []);

    await requestClose(page);
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.deepEqual(dialogs, []);
    const [kept, ...others] = await savedProjects(projects);
    assert.deepEqual(others, []);
    assert.equal(kept.folder, saved.folder);
    assert.ok(kept.files.includes("audio.wav"), JSON.stringify(kept.files));
  });

  test("a recording started in one tab shows in a second with its Stop, which ends it in both", async () => {
    const app = await startApp();
    const first = await openPage(app);
    await startRecording(first.page);

    const second = await openPage(app);
    const stopInSecond = second.page.getByRole("button", { name: "Stop recording" });
    await stopInSecond.waitFor();
    await recordFor(second.page, 2);
    await stopInSecond.click();

    for (const { page } of [first, second]) await page.getByRole("button", { name: "Stop recording" }).waitFor({ state: "detached" });
    const saved = await exactlyOneProject();
    // Whichever tab took the finished recording made the project; both list it.
    for (const { page } of [first, second]) await listedOnce(page, saved.project.name);
    assert.deepEqual(await recordingState(second.page), { running: null, awaiting: [] });
    assert.deepEqual((await savedProjects(projects)).map((p) => p.folder), [saved.folder]);
    assert.deepEqual([...first.problems, ...second.problems], []);
  });

  test("a recording cut short by a kill is recovered at the next start as one project, with its audio and without a transcription", async () => {
    // A recording that ends normally here would be transcribed at once (through the cloud peer).
    const settings = { "recording.autoTranscribeAfterRecording": true };
    const killed = await startApp(settings);
    const firstRun = await openPage(killed);
    await startRecording(firstRun.page);
    // Devices may be slow to open on a busy machine: wait for sound on disk, not for the clock.
    await eventually(async () => (await capturedSeconds(killed)) >= 2, "2 s of sound on disk");
    process.kill(killed.pid, "SIGKILL");
    assert.deepEqual(await killed.exited, { code: null, signal: "SIGKILL" });
    await firstRun.page.close();
    const onDisk = await capturedSeconds(killed);
    const cloudCalls = (await cloud.requests()).length;

    const app = await startServedApp({ restartOf: killed, env: cloudEnv() });
    apps.push(app);
    // The notice is a toast, which lasts a few seconds: held from the page's start, it stays while
    // the test reads it and checks the screen with it, however long that takes.
    const page = await browser.newPage();
    watchPage(page);
    await holdToasts(page, { fromLoad: true });
    await openAppPage(page, app);
    const dialogs = noteDialogs(page);
    const notice = page.getByText(/^Recovered a recording from an interrupted session: /);
    await notice.waitFor();
    const noticeText = await notice.textContent();
    assert.deepEqual(await accessibilityFindings(page), []);
    const saved = await exactlyOneProject();
    assert.equal(noticeText, `Recovered a recording from an interrupted session: ${saved.project.name}`);
    assert.deepEqual(saved.project.segments, []);
    const seconds = await mediaSeconds(path.join(projects, saved.folder, "audio.wav"));
    // Every frame that reached the disk is in the project (the mix takes the longest capture).
    assert.ok(seconds >= onDisk - 0.05, `the recovered audio lasts ${seconds} s of the ${onDisk} s on disk`);
    await listedOnce(page, saved.project.name);

    // Nothing is being transcribed: closing asks nothing (a transcription in progress would be lost), and the cloud heard nothing.
    await requestClose(page);
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.deepEqual(dialogs, []);
    assert.equal((await cloud.requests()).length, cloudCalls, "no transcription was tried");
    assert.equal((await savedProjects(projects)).length, 1);
  });

  test("Stop pressed while the start is on its way ends the recording, which becomes one project", async () => {
    const app = await startApp();
    const { page, problems } = await openPage(app);
    const start = await holdCommand(page, "start_record");
    await page.getByRole("button", { name: "Record", exact: true }).click();
    await page.getByRole("button", { name: "Record and transcribe" }).click();
    await start.started;
    await page.getByRole("button", { name: "Stop recording" }).click();
    const startAnswered = page.waitForResponse((response) => response.url().includes("/ipc/invoke") && response.request().postDataJSON()?.cmd === "start_record");
    start.release();
    await startAnswered;

    await eventually(async () => (await recordingState(page)).running === null, "the recording's end in the backend");
    const saved = await exactlyOneProject();
    await listedOnce(page, saved.project.name);
    await page.getByRole("button", { name: "Stop recording" }).waitFor({ state: "detached" });
    assert.deepEqual(await recordingState(page), { running: null, awaiting: [] });
    assert.deepEqual((await savedProjects(projects)).map((p) => p.folder), [saved.folder]);
    assert.deepEqual(problems, []);
  });

  test("a hand-over whose answer is lost after the backend saved the recording keeps the one project; nothing is given back", async () => {
    const app = await startApp();
    const { page, problems } = await openPage(app);
    const calls = [];
    page.on("request", (request) => {
      if (request.url().includes("/ipc/invoke")) calls.push(request.postDataJSON()?.cmd);
    });
    // The first hand-over reaches the backend, which acts on it; its answer never reaches the page.
    let dropped = 0;
    await page.route("**/ipc/invoke", async (route) => {
      if (route.request().postDataJSON()?.cmd !== "recording_saved" || dropped++ > 0) return route.fallback();
      await route.fetch();
      await route.abort("failed");
    });
    await startRecording(page);
    await recordFor(page, 2);
    await page.getByRole("button", { name: "Stop recording" }).click();

    const saved = await exactlyOneProject();
    await listedOnce(page, saved.project.name);
    await eventually(() => calls.includes("get_recording_take"), "the page asking where its take stands");
    assert.equal(dropped, 1);
    assert.ok(!calls.includes("return_finished_recording"), calls.join(" "));
    assert.deepEqual(await recordingState(page), { running: null, awaiting: [] });
    assert.ok(!(await page.getByText(/^Failed to save recording project/).isVisible()));
    // The backend took the copy only as long as the recording; how long that is depends on how soon the devices opened.
    assert.ok((await mediaSeconds(path.join(projects, saved.folder, "audio.wav"))) > 0);
    // The browser names the aborted request; nothing else went wrong.
    assert.deepEqual(problems.filter((problem) => !problem.includes("net::ERR_FAILED")), []);
  });

  test("Quit from the tray during a recording asks nothing, saves the recording as a project and ends the application", async () => {
    const app = await startApp();
    const { page } = await openPage(app);
    const dialogs = noteDialogs(page);
    await startRecording(page);
    await recordFor(page, 2);

    await requestClose(page, { label: "main", quit: true });
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    assert.deepEqual(dialogs, []);
    await exactlyOneProject();
  });
});
