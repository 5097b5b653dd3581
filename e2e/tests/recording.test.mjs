// A recording through the served application in Chromium: the page starts it with the backend's
// devices of the session's sound server, stops it, and the main window turns the finished file into a
// saved project of the queue.
import assert from "node:assert/strict";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, startServedApp, UI_TIMEOUT_MS, watchPage } from "../harness.mjs";

describe("recording in the main window", () => {
  let app;
  let browser;
  let projectsFolder;

  before(async () => {
    projectsFolder = await mkdtemp(path.join(tmpdir(), "lexora-e2e-projects-"));
    app = await startServedApp({
      settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": projectsFolder }),
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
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
    await page.waitForFunction(() => window.recordEvents.levels >= 20, null, { timeout: UI_TIMEOUT_MS });
    await page.evaluate(() => window.__LEXORA_BRIDGE__.emit("stop_record"));

    await page.waitForFunction(() => window.recordEvents.finish !== null, null, { timeout: UI_TIMEOUT_MS });
    const finish = await page.evaluate(() => window.recordEvents.finish);
    assert.match(finish.name, /^\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.wav$/);
    assert.equal(path.basename(finish.path), finish.name);

    // The main window saved the recording as a project and told the saved-project lists.
    await page.waitForFunction(() => window.recordEvents.transcriptsChanged, null, { timeout: UI_TIMEOUT_MS });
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
