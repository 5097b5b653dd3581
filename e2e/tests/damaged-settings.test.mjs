// A settings file damaged by a hand edit, an older version or a disk fault: each damaged value reads
// as its key's default everywhere, so a folder dropped on the page is transcribed into a saved
// project, and the settings sections open and show what the features do. The file keeps what it
// held until the user changes a setting.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { accessibilityFindings } from "../axe.mjs";
import { dropFiles, eventually, launchBrowser, startServedApp, watchPage } from "../harness.mjs";
import { startCloudPeer } from "../peers.mjs";

const run = promisify(execFile);

const DAMAGED = {
  "transcription.modelOptions": null,
  "transcription.recognizeSpeakers": "bogus",
  "transcription.saveTranscripts": null,
  "transcription.projectsPath": "~/Transcripciones",
  "transcription.autoExport": { enabled: "yes", formats: ["vtt"], destination: "beside", folder: null, replace: false },
  "transcription.advancedOptions": null,
  "recording.shortcut": null,
};

const TEXT = ["Se abre la sesión.", "Comparece el testigo."];

describe("a damaged settings file", () => {
  let browser;
  let cloud;
  let app;
  let scratch;

  before(async () => {
    browser = await launchBrowser();
    cloud = await startCloudPeer();
    await cloud.config({ transcript: { segments: [{ start: 0, stop: 180, text: TEXT[0], speaker: 0 }, { start: 180, stop: 420, text: TEXT[1], speaker: 1 }] } });
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    await cloud?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  test("reads as the defaults: a dropped folder ends in a saved project and the settings show what happens", async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-damaged-"));
    const folder = path.join(scratch, "hearings");
    await mkdir(folder);
    await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-y", path.join(folder, "session.wav")]);
    app = await startServedApp({
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "cloud.consentRemembered": true,
        "transcription.soundOnFinish": false,
        "recording.shortcutEnabled": true,
        ...DAMAGED,
      }),
      env: { CLOUD_API_BASE: cloud.apiBase, LEXORA_CLOUD_KEY: "" },
    });
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    await page.getByRole("button", { name: "Settings", exact: true }).waitFor();

    await dropFiles(page, [folder]);
    // The one file of the folder is transcribed and shown, ready to export.
    await page.getByText(TEXT[1], { exact: true }).waitFor();
    await page.getByRole("button", { name: "Export", exact: true }).and(page.locator(":enabled")).waitFor();

    // Saved, in the default projects folder: the stored one names no folder by itself.
    const projects = path.join(app.home, "Documents", "Zuvo");
    const project = await eventually(async () => {
      const [saved] = (await readdir(projects)).filter((name) => name.startsWith("File-session-"));
      return JSON.parse(await readFile(path.join(projects, saved, "transcript.zuvo.json"), "utf8"));
    }, "the saved project");
    assert.deepEqual(project.segments.map((segment) => segment.text), TEXT);
    assert.equal(project.language, "es-US");
    // Auto-export reads as off, and nothing was exported.
    assert.deepEqual(await readdir(folder), ["session.wav"]);

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    const open = async (section) => {
      await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: section }).click();
      await dialog.getByRole("heading", { level: 2, name: section }).waitFor();
    };
    await open("Transcription");
    await dialog.getByRole("switch", { name: "Auto-export", checked: false }).waitFor();
    await dialog.getByRole("button", { name: /^Language, Latin American Spanish/ }).waitFor();
    await open("Recording");
    await dialog.getByRole("switch", { name: "Global recording shortcut", checked: true }).waitFor();
    await dialog.getByRole("button", { name: "Change shortcut, Ctrl Shift R" }).waitFor();
    assert.deepEqual(await accessibilityFindings(page), []);
    await open("Privacy");
    await dialog.getByRole("switch", { name: "Save projects", checked: true }).waitFor();

    const file = JSON.parse(await readFile(app.settingsFile, "utf8"));
    for (const [key, value] of Object.entries(DAMAGED)) assert.deepEqual(file[key], value, `${key} is left as the file held it`);
    assert.deepEqual(problems.filter((problem) => !problem.includes("Notification error")), []);
  });
});
