// Edits made while the projects folder's disk is full: a corrected line, a named speaker and a new
// title are kept by the page, which says so and shows the project as not saved, and reach the
// project on disk once the disk has room again, without another edit. Closing meanwhile asks, and
// so does the tray's Quit, in the window it brings forward. A transcript that finishes while the
// disk is full is kept the same way, with the edits made to it, until its project can be made.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, readdir } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { isDeepStrictEqual, promisify } from "node:util";
import { accessibilityFindings } from "../axe.mjs";
import { dropFiles, eventually, holdToasts, invokeBackend, launchBrowser, openAppPage, requestClose, savedProjects, startServedApp, watchPage } from "../harness.mjs";
import { startCloudPeer } from "../peers.mjs";
import { readProject, writeProject } from "../transcriptProjects.mjs";

const segments = [
  { start: 0, stop: 250, text: "Good morning, this hearing is now in session.", speaker: 0 },
  { start: 300, stop: 580, text: "Please state your name for the recrod.", speaker: 1 },
  { start: 600, stop: 900, text: "Maria Ortiz.", speaker: 2 },
];
const UNWRITTEN_QUESTION = "Some changes could not be saved to their project and will be lost.\nExit anyway?";

/** Asks the window to close and waits for the application to end, without a question. */
async function closesWithoutAsking(page, app) {
  let question = null;
  page.once("dialog", (dialog) => {
    question = `unexpected: ${dialog.message()}`;
    void dialog.accept();
  });
  await requestClose(page);
  assert.deepEqual(await app.exited, { code: 0, signal: null });
  assert.equal(question, null);
}

/** Long enough for a cloud run of a few polls on a busy machine. */
const RUN_TIMEOUT_MS = 120_000;

/** Answers the page's next question with `answer` ("dismiss" or "accept"); resolves with its text. */
function nextQuestion(page, answer) {
  return new Promise((resolve) =>
    page.once("dialog", (dialog) => {
      resolve(dialog.message());
      void dialog[answer]();
    }),
  );
}

describe("edits on a full disk", () => {
  let app;
  let browser;

  before(async () => {
    app = await startServedApp({
      smallDisks: [{ path: "projects", size: "4m" }],
      settingsText: (root) => JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": path.join(root, "projects") }),
    });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  test("are kept, shown unsaved and written once the disk has room; closing meanwhile asks", async () => {
    const projects = app.diskFolder("projects");
    const saved = await writeProject(projects, { name: "Ortiz hearing", segments, createdAt: new Date(2026, 10, 3, 9, 30, 0) });
    const onDisk = await readProject(saved.metadataPath);

    const page = await browser.newPage();
    const problems = watchPage(page);
    await openAppPage(page, app);
    await page.getByRole("navigation", { name: "Recents" }).getByRole("button", { name: /^Ortiz hearing/ }).click();
    await page.getByRole("heading", { name: "Ortiz hearing" }).waitFor();
    const notSaved = page.getByRole("status").filter({ hasText: "Changes not saved yet." });
    const toasts = page.getByRole("region", { name: /^Notifications/ }).getByRole("listitem").filter({ hasText: "Your changes could not be saved to the project" });
    assert.equal(await notSaved.count(), 0);

    // Each refused change raises a toast, and the three are counted together: held, the first
    // still shows when the third comes, however long the machine takes for the edits between.
    await holdToasts(page);
    await app.fillDisk("projects");
    // A corrected line.
    await page.getByText("Please state your name for the recrod.").click();
    const editor = page.getByRole("textbox", { name: "Edit line" });
    await editor.fill("Please state your name for the record.");
    // Enter saves and moves on to the next line, which Escape leaves unchanged.
    await editor.press("Enter");
    await editor.press("Escape");
    await notSaved.waitFor();
    await toasts.first().waitFor();
    // A speaker named, and a new title.
    await page.getByRole("button", { name: "Speaker 1", exact: true }).first().click();
    await page.getByRole("textbox", { name: "Rename speaker" }).fill("Judge Ortega");
    await page.getByRole("textbox", { name: "Rename speaker" }).press("Enter");
    await page.getByRole("heading", { name: "Ortiz hearing" }).getByRole("button").click();
    const title = page.getByRole("textbox", { name: "Transcript name" });
    await title.fill("Ortiz appeal");
    await title.press("Enter");
    await page.getByRole("heading", { name: "Ortiz appeal" }).waitFor();
    // Every refused change said so, the title's too.
    await eventually(async () => (await toasts.count()) >= 3, "a notice for each refused change");
    assert.equal(await page.getByRole("button", { name: "Judge Ortega", exact: true }).count(), 1);
    for (const theme of ["light", "dark"]) {
      await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
      assert.deepEqual(await accessibilityFindings(page), [], theme);
    }
    await page.evaluate(() => document.documentElement.classList.remove("dark"));
    // (each retry of the new title moves the folder, fails to write and moves it back: the file can be away a moment)
    assert.deepEqual(await eventually(() => readProject(saved.metadataPath), "the project's file"), onDisk, "nothing reached the full disk");

    // The close button asks; declined, the application stays.
    let question = null;
    page.once("dialog", (dialog) => {
      question = dialog.message();
      void dialog.dismiss();
    });
    await requestClose(page);
    await eventually(() => question, "the close question");
    assert.equal(question, UNWRITTEN_QUESTION);
    // The tray's Quit while the window is hidden: the window comes forward and asks there.
    await page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("plugin:window|hide"));
    question = null;
    let visibleWhenAsked = null;
    page.once("dialog", (dialog) => {
      question = dialog.message();
      // The page is blocked by its question: the backend is asked from outside.
      void invokeBackend(app, "plugin:window|is_visible")
        .then((visible) => (visibleWhenAsked = visible))
        .finally(() => void dialog.dismiss());
    });
    await requestClose(page, { label: "main", quit: true });
    await eventually(() => visibleWhenAsked !== null, "the Quit question");
    assert.equal(question, UNWRITTEN_QUESTION);
    assert.equal(visibleWhenAsked, true, "asked in the window shown");
    assert.equal(app.running(), true, "declined, the application stays");

    // Room again: the page's writer tries on by itself and everything reaches the project.
    await app.freeDisk("projects");
    // Each try writes the kept parts one after the other: a try that began while the disk was still
    // full can write the later parts and leave an earlier one to the next try. So the project is read
    // once the page says nothing is left unwritten.
    await notSaved.waitFor({ state: "detached" });
    const found = await savedProjects(projects);
    assert.equal(found.length, 1, "one project, renamed");
    const [project] = found;
    assert.equal(project.folder, path.basename(saved.folder).replace("Ortiz hearing", "Ortiz appeal"));
    assert.equal(project.project.name, "Ortiz appeal");
    assert.deepEqual(
      project.project.segments.map((segment) => segment.text),
      segments.map((segment, i) => (i === 1 ? "Please state your name for the record." : segment.text)),
    );
    assert.deepEqual(project.project.speakerNames, { 0: "Judge Ortega" });
    // The application wrote them: it stayed after the declined Quit.
    assert.equal(app.running(), true);
    assert.deepEqual(problems, []);

    // Nothing is left to lose: closing asks nothing (and the page's event stream ends with the application).
    await closesWithoutAsking(page, app);
  });
});

describe("a transcript finished on a full disk", () => {
  let app;
  let browser;
  let cloud;

  before(async () => {
    browser = await launchBrowser();
    cloud = await startCloudPeer();
    await cloud.config({ transcript: { segments } });
    app = await startServedApp({
      smallDisks: [{ path: "projects", size: "4m" }],
      settingsText: (root) =>
        JSON.stringify({
          "general.displayLanguage": "en-US",
          "transcription.projectsPath": path.join(root, "projects"),
          "transcription.soundOnFinish": false,
          "cloud.consentRemembered": true,
        }),
      env: { CLOUD_API_BASE: cloud.apiBase, LEXORA_CLOUD_KEY: "" },
    });
  });
  after(async () => {
    await browser?.close();
    await app?.stop();
    await cloud?.stop();
  });

  test("is kept with its edits, shown unsaved, asked about at Quit and saved once the disk has room", async () => {
    const projects = app.diskFolder("projects");
    const media = path.join(app.root, "media", "hearing.wav");
    await mkdir(path.dirname(media));
    await promisify(execFile)("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-y", media]);
    const page = await browser.newPage();
    const problems = watchPage(page);
    await openAppPage(page, app);
    const notSaved = page.getByRole("status").filter({ hasText: "Changes not saved yet." });
    const toasts = page.getByRole("region", { name: /^Notifications/ }).getByRole("listitem");
    const leftOnDisk = async () => (await readdir(projects)).filter((name) => name !== ".e2e-filler");
    // The page tries the kept transcript again every few seconds, and each try makes its folder and
    // removes it on failing: what matters is that none stays, so the folder is seen empty between tries.
    const nothingLeftOnDisk = () => eventually(async () => (await leftOnDisk()).length === 0, "nothing half-made left in the projects folder");

    await app.fillDisk("projects");
    await dropFiles(page, [media]);
    // The finished transcript shows.
    await page.getByText("Please state your name for the recrod.").waitFor({ timeout: RUN_TIMEOUT_MS });
    await toasts.filter({ hasText: `The transcript could not be saved in ${path.join(app.root, "projects")}` }).waitFor();
    await notSaved.waitFor();
    await nothingLeftOnDisk();
    // The recents list no project (the transcript shows among those in progress).
    const noRecents = page.getByRole("navigation", { name: "Recents" }).getByText("Transcripts you create appear here");
    await noRecents.waitFor();

    // A line corrected meanwhile is kept with the transcript.
    await page.getByText("Please state your name for the recrod.").click();
    const editor = page.getByRole("textbox", { name: "Edit line" });
    await editor.fill("Please state your name for the record.");
    await editor.press("Enter");
    await editor.press("Escape");
    await toasts.filter({ hasText: "Your changes could not be saved to the project" }).first().waitFor();
    assert.deepEqual(await accessibilityFindings(page), []);

    // The tray's Quit asks, in the window it brings forward; declined, the application stays.
    await page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("plugin:window|hide"));
    const asked = nextQuestion(page, "dismiss");
    await requestClose(page, { label: "main", quit: true });
    assert.equal(await asked, UNWRITTEN_QUESTION);
    // Once the page answers again, its decision is taken: the backend still runs and shows the window.
    assert.equal(await page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("plugin:window|is_visible")), true);
    await nothingLeftOnDisk();

    // Room again: the page's writer makes the project by itself, with the corrected line.
    await app.freeDisk("projects");
    // (The project is made first, then the kept line is written to it.)
    const corrected = segments.map((segment, i) => (i === 1 ? "Please state your name for the record." : segment.text));
    await eventually(async () => {
      const found = await savedProjects(projects);
      return found.length === 1 && isDeepStrictEqual(found[0].project.segments.map((segment) => segment.text), corrected);
    }, "the kept transcript's project on disk, with its corrected line");
    // The page calls the project saved once its last write has ended; only then is its folder looked
    // at. A write on its way has a temporary file beside the metadata file until its rename, and a
    // listing taken just before the rename still names it though the file read just after holds the
    // new text.
    await notSaved.waitFor({ state: "detached" });
    const [project, ...others] = await savedProjects(projects);
    assert.deepEqual(others, []);
    assert.deepEqual(project.project.segments.map((segment) => segment.text), corrected);
    assert.match(project.folder, /^File-hearing-\d{8}-\d{6}$/);
    assert.deepEqual(project.files.sort(), ["audio.wav", "transcript.zuvo.json"]);
    assert.deepEqual(await leftOnDisk(), [project.folder]);
    await noRecents.waitFor({ state: "detached" });
    assert.deepEqual(problems, []);

    // Nothing is left to lose: closing asks nothing.
    await closesWithoutAsking(page, app);
  });
});
