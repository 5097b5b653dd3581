// The transcript column of a saved project opened from the recents: a corrected line and a named
// speaker reach the project file on disk, and the lines follow the media player playing the
// project's real audio.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { eventually, launchBrowser, pauseClock, startServedApp, watchPage } from "../harness.mjs";
import { readProject, sampleSegments, writeProject } from "../transcriptProjects.mjs";

/** Reads the project until `check` holds for it (the page writes it a moment after the edit). */
function projectOnceItHolds(metadataPath, check) {
  return eventually(async () => {
    const project = await readProject(metadataPath);
    return check(project) && project;
  }, "the edit in the project file");
}

const LONG_NAME = "Ms. Maria Fernanda Ortiz-Villanueva, counsel for the defence";

describe("transcript view", () => {
  let app;
  let browser;
  let projectsFolder;
  let saved;
  let long;

  const segments = [
    { start: 0, stop: 250, text: "Good morning, this hearing is now in session.", speaker: 0 },
    { start: 300, stop: 580, text: "Thank you, your honour.", speaker: 1 },
    { start: 600, stop: 900, text: "Please state your name for the recrod.", speaker: 2 },
    { start: 950, stop: 1200, text: "Maria Ortiz.", speaker: 2 },
    { start: 1250, stop: 1500, text: "You may be seated.", speaker: 0 },
  ];

  before(async () => {
    projectsFolder = await mkdtemp(path.join(tmpdir(), "lexora-e2e-projects-"));
    saved = await writeProject(projectsFolder, { name: "Ortiz hearing", segments, createdAt: new Date(2026, 10, 3, 9, 30, 0) });
    // Sixteen long lines of ten seconds each, without gaps, over real audio: several screens tall.
    const paragraph = sampleSegments(4).map((segment) => segment.text.replace(/ \(line \d+\)\./, ".")).join(" ");
    long = await writeProject(projectsFolder, {
      name: "Long deposition",
      segments: Array.from({ length: 16 }, (_, i) => ({ start: i * 1000, stop: (i + 1) * 1000, text: `${paragraph} (line ${i + 1}).`, speaker: i % 2 })),
      createdAt: new Date(2026, 10, 2, 14, 0, 0),
      audioSeconds: 165,
    });
    await writeProject(projectsFolder, {
      name: "Named speakers",
      segments: [
        { start: 0, stop: 250, text: "The defence calls its first witness.", speaker: 0 },
        { start: 300, stop: 580, text: "The witness is sworn in.", speaker: 1 },
        { start: 600, stop: 900, text: "A line nobody was assigned to." },
      ],
      speakerNames: { 0: LONG_NAME, 1: "Clerk" },
      createdAt: new Date(2026, 10, 1, 10, 0, 0),
    });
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

  test("a corrected line and a speaker's name are saved into the project", async () => {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Recents" }).getByRole("button", { name: /^Ortiz hearing/ }).click();
    await page.getByRole("heading", { name: "Ortiz hearing" }).waitFor();

    // The misspelt line, corrected in place.
    await page.getByText("Please state your name for the recrod.").click();
    const editor = page.getByRole("textbox", { name: "Edit line" });
    await editor.fill("Please state your name for the record.");
    await editor.press("Enter");
    // Enter moved on to the next line; leaving it unchanged saves nothing more.
    assert.equal(await editor.inputValue(), "Maria Ortiz.");
    await editor.press("Escape");
    let project = await projectOnceItHolds(saved.metadataPath, (p) => p.segments[2].text.endsWith("record."));
    assert.deepEqual(
      project.segments.map((s) => s.text),
      segments.map((s, i) => (i === 2 ? "Please state your name for the record." : s.text)),
    );
    assert.equal(project.segments[2].speaker, 2);

    // Speaker 1 named from one of its lines: every line of that speaker shows the name.
    await page.getByRole("button", { name: "Speaker 1", exact: true }).first().click();
    await page.getByRole("textbox", { name: "Rename speaker" }).fill("Judge Ortega");
    await page.getByRole("textbox", { name: "Rename speaker" }).press("Enter");
    assert.equal(await page.getByRole("button", { name: "Judge Ortega", exact: true }).count(), 2);
    project = await projectOnceItHolds(saved.metadataPath, (p) => p.speakerNames?.["0"] === "Judge Ortega");
    assert.deepEqual(project.speakerNames, { "0": "Judge Ortega" });

    // The second speaker's line given to a new speaker.
    await page.getByRole("button", { name: "Speaker 2", exact: true }).click();
    await page.getByRole("group", { name: "This line" }).getByRole("button", { name: "New speaker" }).click();
    project = await projectOnceItHolds(saved.metadataPath, (p) => p.segments[1].speaker === 3);
    assert.deepEqual(project.segments.map((s) => s.speaker), [0, 3, 2, 2, 0]);
    assert.equal(await page.getByRole("button", { name: "Speaker 4", exact: true }).count(), 1);

    assert.deepEqual(problems, []);
  });

  test("speaker chips keep one column: a long name ends in an ellipsis and every line's text starts level", async () => {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.setViewportSize({ width: 1600, height: 900 });
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Recents" }).getByRole("button", { name: /^Named speakers/ }).click();
    await page.getByRole("heading", { name: "Named speakers" }).waitFor();
    const lines = page.getByRole("list", { name: "Transcript" });
    const texts = ["The defence calls its first witness.", "The witness is sworn in.", "A line nobody was assigned to."];
    const boxes = await Promise.all(texts.map((text) => lines.getByText(text, { exact: true }).boundingBox()));
    assert.equal(new Set(boxes.map((box) => Math.round(box.x))).size, 1, `text starts ${boxes.map((box) => box.x)}`);

    const chip = lines.getByRole("button", { name: LONG_NAME, exact: true });
    const chipBox = await chip.boundingBox();
    assert.ok(chipBox.x + chipBox.width <= boxes[0].x, "the chip stays inside its column");
    // The name is cut on screen with an ellipsis; the element and the tooltip hold all of it.
    const shown = await chip.evaluate((button) => {
      const name = button.firstElementChild;
      return { cut: name.scrollWidth > name.clientWidth, overflow: getComputedStyle(name).textOverflow, text: name.textContent, title: button.title };
    });
    assert.deepEqual(shown, { cut: true, overflow: "ellipsis", text: LONG_NAME, title: `${LONG_NAME}\nRename speaker` });

    // In a narrow window the time and the chip share a line above the text; the chip still fits.
    await page.setViewportSize({ width: 800, height: 700 });
    const row = lines.getByRole("listitem").filter({ hasText: texts[0] });
    const boxesNow = () => Promise.all([row.boundingBox(), chip.boundingBox(), lines.getByText(texts[0], { exact: true }).boundingBox()]);
    await eventually(async () => {
      const [rowBox, narrowChip, narrowText] = await boxesNow();
      // The text goes below the chip, and the chip fits in the row.
      return narrowChip.y + narrowChip.height <= narrowText.y + 1 && narrowChip.x + narrowChip.width <= rowBox.x + rowBox.width + 0.5;
    }, "the chip above the text, inside the row");
    assert.deepEqual(problems, []);
  });

  test("the lines follow the playback; after scrolling by hand, \u201cJump to playing\u201d brings the line back", async () => {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.setViewportSize({ width: 1200, height: 700 });
    // The page's clock runs as the machine's until the jump back is offered (below).
    await page.clock.install();
    await page.goto(app.url);
    await page.getByRole("navigation", { name: "Recents" }).getByRole("button", { name: /^Long deposition/ }).click();
    await page.getByRole("heading", { name: "Long deposition" }).waitFor();
    const lines = page.getByRole("list", { name: "Transcript" });
    const line = (n) => lines.getByRole("listitem").filter({ hasText: `(line ${n}).` });
    const playing = lines.locator('[aria-current="time"]');
    // The transcript's scrolling area: the nearest ancestor of the list that scrolls.
    const scrollArea = await lines.evaluateHandle((list) => {
      let area = list.parentElement;
      while (area && !(area.scrollHeight > area.clientHeight && getComputedStyle(area).overflowY === "auto")) area = area.parentElement;
      return area;
    });
    /** Waits until the line being played lies wholly inside the visible part of the area. */
    const playingLineInView = () =>
      page.waitForFunction((area) => {
        const current = area.querySelector('[aria-current="time"]');
        if (!current) return false;
        const box = current.getBoundingClientRect();
        const visible = area.getBoundingClientRect();
        return box.top >= visible.top - 1 && box.bottom <= visible.bottom + 1;
      }, scrollArea);

    // Playing from line 2 (00:10) highlights it.
    await line(2).getByRole("button", { name: "Play from 00:10" }).click();
    await line(2).and(playing).waitFor();
    await page.getByRole("button", { name: "Pause", exact: true }).waitFor();

    // The player jumps far ahead: the line being played is brought into view.
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("zuvo:player-seek", { detail: { seconds: 120.5 } })));
    await line(13).and(playing).waitFor();
    await playingLineInView();

    // Scrolling by hand stops following and, while playing, offers the jump back for three
    // seconds after the last scroll: the page's clock stands still meanwhile, so the offer stands
    // however long the machine takes to press it. (The media plays on by its own clock.)
    await line(13).hover();
    const jump = page.getByRole("button", { name: "Jump to playing" });
    await pauseClock(page);
    await page.mouse.wheel(0, -5000);
    await jump.click();
    await page.clock.resume();
    await playingLineInView();
    assert.equal(await jump.count(), 0);

    // Space pauses from anywhere outside a text field.
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press("Space");
    await page.getByRole("button", { name: "Play", exact: true }).waitFor();

    assert.deepEqual(problems, []);
  });
});
