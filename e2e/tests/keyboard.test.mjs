// The page driven by the keyboard alone, as a user without a mouse or with a screen reader meets
// it: a skip link to the main content, the recents as one stop of the Tab key, Space that belongs
// to the focused control, dialogs that give the focus back to their opener, and the document's
// language following the display language.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { eventually, launchBrowser, startServedApp, transitionsSettled, watchPage } from "../harness.mjs";
import { unreachableModelSettings } from "../llmPeer.mjs";
import { writeProject } from "../transcriptProjects.mjs";

const HEARING = "Ortiz hearing";

/** The accessible name and role of the focused element, as the tests read it. */
const focused = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return null;
    const name = element.getAttribute("aria-label") ?? element.textContent?.trim() ?? "";
    return { tag: element.tagName.toLowerCase(), name };
  });

describe("keyboard use of the page", () => {
  let app;
  let browser;
  let projectsFolder;

  before(async () => {
    projectsFolder = await mkdtemp(path.join(tmpdir(), "lexora-e2e-keyboard-"));
    const now = Date.now();
    for (let i = 1; i <= 10; i++) {
      await writeProject(projectsFolder, {
        name: `Vista oral ${i}`,
        segments: [{ start: 0, stop: 200, text: `Line of hearing ${i}.`, speaker: 0 }],
        createdAt: new Date(now - i * 3_600_000),
      });
    }
    await writeProject(projectsFolder, {
      name: HEARING,
      segments: Array.from({ length: 6 }, (_, i) => ({ start: i * 300, stop: i * 300 + 280, text: `The witness speaks (line ${i + 1}).`, speaker: i % 2 })),
      createdAt: new Date(now - 60_000),
      audioSeconds: 30,
    });
    app = await startServedApp({
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "transcription.projectsPath": projectsFolder,
        "tools.checkYtDlpUpdates": false,
        ai: unreachableModelSettings({ dictation: false }),
      }),
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    if (projectsFolder) await rm(projectsFolder, { recursive: true, force: true });
  });

  async function openPage() {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.setViewportSize({ width: 1280, height: 820 });
    await page.goto(app.url);
    await page.getByRole("list", { name: "Recents" }).getByRole("listitem").first().waitFor();
    return { page, problems };
  }

  async function openHearing(page) {
    await page.getByRole("list", { name: "Recents" }).getByRole("button", { name: new RegExp(`^${HEARING}`) }).click();
    await page.getByRole("heading", { name: HEARING, level: 1 }).waitFor();
  }

  test("a skip link leads past the sidebar, whose recents are one stop of the Tab key with the arrow keys inside", async () => {
    const { page, problems } = await openPage();

    // The first stop: the skip link, shown while it has the focus.
    await page.keyboard.press("Tab");
    const skip = page.getByRole("link", { name: "Skip to main content" });
    assert.deepEqual(await focused(page), { tag: "a", name: "Skip to main content" });
    assert.ok(await skip.isVisible());
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    assert.deepEqual(await focused(page), { tag: "button", name: "File" }, "the home screen's first control");

    // Through the sidebar: eleven recents make one stop.
    await skip.focus();
    const stops = ["Skip to main content"];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press("Tab");
      const at = await focused(page);
      stops.push(at?.name);
      if (at?.name === "File") break;
    }
    assert.deepEqual(stops, ["Skip to main content", "Toggle recents", "New transcription", "Search recents", stops[4], "Settings", "File"]);
    assert.match(stops[4], /^Ortiz hearing/, "the newest recent holds the list's stop");

    // Inside the list: down to the next row, across to its actions, named with its project.
    for (let i = 0; i < 2; i++) await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("ArrowDown");
    assert.match((await focused(page)).name, /^Vista oral 1/);
    await page.keyboard.press("ArrowRight");
    assert.deepEqual(await focused(page), { tag: "button", name: "Transcript actions, Vista oral 1" });
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "Rename" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });
    // The focus goes back to the menu's button a moment after the menu has gone.
    await page.waitForFunction(() => document.activeElement !== document.body);
    assert.deepEqual(await focused(page), { tag: "button", name: "Transcript actions, Vista oral 1" });
    await page.keyboard.press("End");
    assert.deepEqual(await focused(page), { tag: "button", name: "Transcript actions, Vista oral 10" });

    assert.deepEqual(problems, []);
    await page.close();
  });

  test("Space plays and pauses on every tab, but presses the focused control and leaves dialogs alone", async () => {
    const { page, problems } = await openPage();
    await openHearing(page);
    const play = page.getByRole("button", { name: "Play", exact: true });
    const pause = page.getByRole("button", { name: "Pause", exact: true });
    await play.waitFor();

    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Space");
    await pause.waitFor();
    await page.keyboard.press("Space");
    await play.waitFor();

    // A switch of the view options takes Space for itself.
    const viewOptions = page.getByRole("button", { name: "View options" });
    await viewOptions.click();
    const timestamps = page.getByRole("switch", { name: "Show timestamps" });
    await timestamps.focus();
    // Each state is waited for: the store's word on the first press may come back after the second
    // press and show the older value for a moment (on a busy machine long enough to be read).
    await page.keyboard.press("Space");
    await page.getByRole("switch", { name: "Show timestamps", checked: false }).waitFor();
    await page.keyboard.press("Space");
    await page.getByRole("switch", { name: "Show timestamps", checked: true }).waitFor();
    assert.equal(await pause.count(), 0, "the playback did not start");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    // The focus goes back to the options' button a moment after they have gone; focused before
    // that, the next button would lose it again.
    await eventually(() => viewOptions.evaluate((button) => document.activeElement === button), "the focus back on View options");

    // A button pressed with Space opens what it opens; inside the dialog Space stays there.
    await page.getByRole("button", { name: "Export", exact: true }).focus();
    await page.keyboard.press("Space");
    const exportDialog = page.getByRole("dialog", { name: "Export" });
    await exportDialog.waitFor();
    const firstRadio = exportDialog.getByRole("radio").first();
    await firstRadio.focus();
    await page.keyboard.press("Space");
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Space");
    assert.equal(await pause.count(), 0, "the playback did not start behind the dialog");
    await page.keyboard.press("Escape");
    await exportDialog.waitFor({ state: "detached" });

    // On another tab Space still plays.
    await page.getByRole("button", { name: "Summarize" }).click();
    await page.getByRole("button", { name: "Summarize" }).nth(1).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    // The focus goes back to the menu's button a moment after the menu has gone: take it from there.
    await page.waitForFunction(() => document.activeElement !== document.body);
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Space");
    await pause.waitFor();
    await page.keyboard.press("Space");
    await play.waitFor();

    assert.deepEqual(problems, []);
    await page.close();
  });

  test("closing Settings, Export and the fine-tune dialog gives the focus back to the opener", async () => {
    const { page, problems } = await openPage();

    // Settings, opened from the sidebar and closed with its Close button.
    const settingsButton = page.getByRole("button", { name: "Settings", exact: true });
    await settingsButton.focus();
    await page.keyboard.press("Enter");
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.waitFor();
    await settings.getByRole("button", { name: "Close", exact: true }).click();
    await settings.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === "Settings");
    // Escape still leaves the settings open.
    await page.keyboard.press("Enter");
    await settings.waitFor();
    await page.keyboard.press("Escape");
    await transitionsSettled(page);
    assert.ok(await settings.isVisible());
    await settings.getByRole("button", { name: "Close", exact: true }).click();
    await settings.waitFor({ state: "detached" });

    // Export, closed by Escape and by its Close button.
    await openHearing(page);
    const exportButton = page.getByRole("button", { name: "Export", exact: true });
    const exportDialog = page.getByRole("dialog", { name: "Export" });
    for (const close of [() => page.keyboard.press("Escape"), () => exportDialog.getByRole("button", { name: "Close", exact: true }).click()]) {
      await exportButton.focus();
      await page.keyboard.press("Enter");
      await exportDialog.waitFor();
      await close();
      await exportDialog.waitFor({ state: "detached" });
      await page.waitForFunction(() => document.activeElement?.textContent?.trim() === "Export");
    }

    // The fine-tune dialog, opened from the AI menu: back to the menu's button.
    const aiMenu = page.getByRole("button", { name: "Summarize", exact: true }).first();
    await aiMenu.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "AI Assistant" }).getByRole("button", { name: "Fine-tune summary…" }).click();
    const fineTune = page.getByRole("dialog", { name: "Fine-tune summary…" });
    await fineTune.waitFor();
    await page.keyboard.press("Escape");
    await fineTune.waitFor({ state: "detached" });
    await page.waitForFunction((button) => button === document.activeElement, await aiMenu.elementHandle());

    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the document's language follows the display language", async () => {
    const { page, problems } = await openPage();
    const documentLanguage = () => page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]);
    assert.deepEqual(await documentLanguage(), ["en-US", "ltr"]);

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("button", { name: /^Display language, / }).click();
    await page.keyboard.type("span");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Ajustes" }).waitFor();
    assert.deepEqual(await documentLanguage(), ["es-ES", "ltr"]);

    // A new load starts in the stored language.
    await page.reload();
    await page.getByRole("navigation", { name: "Recientes" }).waitFor();
    assert.deepEqual(await documentLanguage(), ["es-ES", "ltr"]);

    assert.deepEqual(problems, []);
    await page.close();
  });
});
