// A start on a full disk opens: with the state folder (the working folders and their lock) on a
// disk full to its last block before the start, the application serves its page, the recents are
// there to open, and the log says what could not be written.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, openAppPage, startServedApp, watchPage } from "../harness.mjs";
import { writeProject } from "../transcriptProjects.mjs";

describe("a start on a full disk", () => {
  let app;
  let browser;

  before(async () => {
    app = await startServedApp({
      smallDisks: [{ path: "state", size: "1m", full: true }],
      settingsText: (root) => JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": path.join(root, "projects") }),
    });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  test("opens its page with the recents, and logs what it could not write", async () => {
    await writeProject(path.join(app.root, "projects"), { name: "Ortiz hearing", segments: [{ start: 0, stop: 250, text: "Good morning.", speaker: 0 }] });
    const page = await browser.newPage();
    const problems = watchPage(page);
    await openAppPage(page, app);
    await page.getByRole("navigation", { name: "Recents" }).getByRole("button", { name: /^Ortiz hearing/ }).click();
    await page.getByRole("heading", { name: "Ortiz hearing" }).waitFor();

    const logs = (await readdir(app.configDir)).filter((name) => /^log_.*\.txt$/.test(name));
    assert.equal(logs.length, 1, logs.join(", "));
    const log = await readFile(path.join(app.configDir, logs[0]), "utf8");
    const lock = path.join(app.stateDir, "instance.lock");
    assert.ok(log.includes(`cannot write into the lock file ${lock}: No space left on device`), log);
    assert.deepEqual(problems, []);
  });
});
