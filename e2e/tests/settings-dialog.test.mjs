// The settings dialog in the served application: a switch changed in one main window is stored in
// "app_config.json" and shows in another main window at once; "Delete all projects" removes the
// projects of the projects folder and nothing else.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { eventually, launchBrowser, startServedApp, watchPage } from "../harness.mjs";

const IDENTIFIER = "com.orvanelworks.lexora";

/**
 * Waits until the settings file holds a key with a value (the store saves shortly after a change);
 * a file not written yet, or caught half-way through a replacement, is read again.
 */
async function settingsFileValue(file, key, expected) {
  const { value } = await eventually(async () => {
    const value = JSON.parse(await readFile(file, "utf8"))[key];
    return JSON.stringify(value) === JSON.stringify(expected) && { value };
  }, `${key} in the settings file`);
  return value;
}

describe("settings dialog", () => {
  let scratch;
  let settingsFile;
  let projects;
  let answers;
  let app;
  let browser;
  const pages = [];

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-settings-"));
    const configHome = path.join(scratch, "config");
    await mkdir(path.join(configHome, IDENTIFIER), { recursive: true });
    settingsFile = path.join(configHome, IDENTIFIER, "app_config.json");
    projects = path.join(scratch, "projects");
    await writeFile(
      settingsFile,
      JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": projects }),
    );
    answers = path.join(scratch, "dialog-answers");
    await writeFile(answers, "true\n");
    app = await startServedApp({ env: { XDG_CONFIG_HOME: configHome, LEXORA_TEST_DIALOG_ANSWERS: answers } });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  async function openMainWindow() {
    const page = await browser.newPage();
    const problems = watchPage(page);
    pages.push({ page, problems });
    await page.goto(app.url);
    return page;
  }

  async function openSettingsAt(page, section) {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: section }).click();
    await dialog.getByRole("heading", { level: 2, name: section }).waitFor();
    return dialog;
  }

  test("a switch changed in one window is stored in the settings file and shows in the other", async () => {
    const first = await openMainWindow();
    const second = await openMainWindow();
    const firstDialog = await openSettingsAt(first, "Transcription");
    const secondDialog = await openSettingsAt(second, "Transcription");
    const sound = (dialog, checked) => dialog.getByRole("switch", { name: "Play sound", checked });

    await sound(firstDialog, true).waitFor();
    await sound(secondDialog, true).waitFor();
    await sound(firstDialog, true).click();

    await sound(firstDialog, false).waitFor();
    assert.equal(await settingsFileValue(settingsFile, "transcription.soundOnFinish", false), false);
    // The other window follows without being reloaded or reopened.
    await sound(secondDialog, false).waitFor();

    // And back, from the other window.
    await sound(secondDialog, false).click();
    await sound(firstDialog, true).waitFor();
    assert.equal(await settingsFileValue(settingsFile, "transcription.soundOnFinish", true), true);
  });

  test("the transcription section opens with the transcription language, shared with the home screen", async () => {
    const page = await openMainWindow();
    const dialog = await openSettingsAt(page, "Transcription");
    // The section's controls in reading order, after the heading: the language comes first.
    const snapshot = await dialog.ariaSnapshot();
    const afterHeading = snapshot.slice(snapshot.indexOf('heading "Transcription" [level=2]'));
    const controls = [...afterHeading.matchAll(/- (button|switch) "([^"]+)"/g)].map((m) => m[2]);
    assert.deepEqual(controls.slice(0, 3), ["Language, Latin American Spanish", "Change…", "Auto-export"], snapshot);
    const picker = dialog.getByRole("button", { name: /^Language, / });
    assert.equal(await picker.textContent(), "Latin American Spanish");
    await picker.click();
    await page.getByRole("option", { name: /European Spanish/ }).click();
    assert.equal((await settingsFileValue(settingsFile, "transcription.modelOptions", { lang: "es-ES" }))?.lang, "es-ES");
    assert.equal(await picker.textContent(), "European Spanish");

    await dialog.getByRole("button", { name: "Close", exact: true }).first().click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("button", { name: /^Language, / }).textContent(), "European Spanish");
  });

  test("Delete all projects removes the projects after asking, and nothing else", async () => {
    for (const name of ["Hearing-20240105-093000", "Appeal-20240106-100000"]) {
      await mkdir(path.join(projects, name), { recursive: true });
      await writeFile(path.join(projects, name, "transcript.zuvo.json"), "{}");
      await writeFile(path.join(projects, name, "audio.m4a"), "media");
    }
    await writeFile(path.join(projects, "notes-20230101-120000.zuvo.json"), "{}");
    await writeFile(path.join(projects, "Hearing.vtt"), "WEBVTT\n");
    await mkdir(path.join(projects, "unfinished-20240101-000000"));
    await writeFile(path.join(scratch, "outside.zuvo.json"), "{}");

    const page = await openMainWindow();
    const dialog = await openSettingsAt(page, "Transcription");
    const row = dialog.getByRole("button", { name: "Delete all projects" });
    await dialog.getByText("Removes 3 saved project(s).").waitFor();
    await row.click();

    await page.getByText("Deleted 3 project(s)").waitFor();
    assert.deepEqual((await readdir(projects)).sort(), ["Hearing.vtt", "unfinished-20240101-000000"]);
    assert.deepEqual(await readdir(scratch).then((names) => names.includes("outside.zuvo.json")), true);
    await dialog.getByText("Nothing saved yet").waitFor();
    assert.equal(await row.isDisabled(), true);

    const asked = (await readFile(`${answers}.asked`, "utf8")).trim().split("\n").map((line) => JSON.parse(line));
    assert.equal(asked.length, 1);
    assert.equal(asked[0].op, "ask");
    assert.equal(asked[0].args.kind, "warning");
    assert.equal(asked[0].args.title, "Delete all projects");
    assert.match(asked[0].args.message, /^Delete all 3 saved project\(s\)\?/);
  });

  test("the pages reported no errors", () => {
    for (const { problems } of pages) assert.deepEqual(problems, []);
  });
});
