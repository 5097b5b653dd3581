// Long transcripts in the transcript column: a 200-line and a 20 000-line saved project opened
// from the recents in headless Chromium against `lexora --serve`.
// Run inside scripts/with-session after the build: node bench/transcript_view.mjs [--runs N]
//
// Prints, per project, the median time from the click on its recents entry until its lines are
// on screen (the project read through the backend, the job hydrated and the first frame painted),
// the number of rendered lines and of elements in the document, and then, for the long one, the
// time from each keystroke in the header's search field until the filtered list is painted.
// Goals: the long one opens in under 1 s and within 1.5x of the short one; a search keystroke
// takes under 50 ms; no more than a few hundred lines are rendered.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { launchBrowser, startServedApp } from "../e2e/harness.mjs";
import { sampleSegments, writeProject } from "../e2e/transcriptProjects.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? Number(process.argv[at + 1]) : fallback;
}
const runs = Math.max(1, option("--runs", 5));
const QUERY = "courthouse";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;

const projectsFolder = await mkdtemp(path.join(tmpdir(), "lexora-bench-transcripts-"));
const projects = [
  { name: "Short hearing", count: 200 },
  { name: "Long trial", count: 20_000 },
];
for (const [at, project] of projects.entries()) {
  await writeProject(projectsFolder, { name: project.name, segments: sampleSegments(project.count), createdAt: new Date(2026, 0, 1 + at, 9) });
}

const app = await startServedApp({
  settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": projectsFolder }),
});
const browser = await launchBrowser();

/** Opens a project from the recents in a fresh page: milliseconds until its lines are painted. */
async function openProject(page, name) {
  await page.goto(app.url);
  const entry = page.getByRole("navigation", { name: "Recents" }).getByRole("button", { name: new RegExp(name) });
  await entry.waitFor();
  return entry.evaluate(
    (button, title) =>
      new Promise((resolve) => {
        const start = performance.now();
        const painted = () => {
          const list = document.querySelector('[role="list"][aria-label="Transcript"]');
          const heading = [...document.querySelectorAll("h1")].some((h) => h.textContent === title);
          if (heading && list?.querySelector('[role="listitem"]')) {
            // The frame with the lines is painted once a task runs after its animation frame.
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
          } else requestAnimationFrame(painted);
        };
        button.click();
        requestAnimationFrame(painted);
      }),
    name,
  );
}

const counts = (page) =>
  page.evaluate(() => ({
    lines: document.querySelectorAll('[role="list"][aria-label="Transcript"] [role="listitem"]').length,
    elements: document.getElementsByTagName("*").length,
  }));

try {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const opened = new Map(projects.map((p) => [p.name, []]));
  // Alternating, so that both see the same machine load; the first round warms up and is dropped.
  for (let run = 0; run <= runs; run++) {
    for (const project of projects) {
      const time = await openProject(page, project.name);
      if (run > 0) opened.get(project.name).push(time);
    }
  }
  for (const project of projects) {
    await openProject(page, project.name);
    const { lines, elements } = await counts(page);
    console.log(
      `${project.name} (${project.count} lines): opens in ${ms(median(opened.get(project.name)))} (median of ${runs}; ` +
        `all: ${opened.get(project.name).map((t) => t.toFixed(0)).join(", ")}), ${lines} lines rendered, ${elements} elements in the document`,
    );
  }
  // Scrolled to the middle of the long one, the rendered lines stay as few.
  const middle = await page.getByRole("list", { name: "Transcript" }).evaluate(async (list) => {
    let area = list.parentElement;
    while (area && getComputedStyle(area).overflowY !== "auto") area = area.parentElement;
    area.scrollTop = area.scrollHeight / 2;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return list.querySelectorAll('[role="listitem"]').length;
  });
  console.log(`Long trial scrolled to its middle: ${middle} lines rendered`);
  const [short, long] = projects.map((p) => median(opened.get(p.name)));
  console.log(`long / short: ${(long / short).toFixed(2)}x`);

  // The long transcript is open: search it one keystroke at a time.
  await page.getByRole("button", { name: "Search transcript" }).click();
  const field = page.getByRole("textbox", { name: "Search transcript" });
  await field.evaluate((input) => {
    window.__keystrokes = [];
    input.addEventListener(
      "keydown",
      () => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => window.__keystrokes.push(performance.now() - start)));
      },
      { capture: true },
    );
  });
  for (const [typed, character] of [...QUERY].entries()) {
    await field.press(character === " " ? "Space" : character);
    await page.waitForFunction((n) => window.__keystrokes.length >= n, typed + 1);
  }
  const keystrokes = await page.evaluate(() => window.__keystrokes);
  const found = await counts(page);
  const matching = sampleSegments(projects[1].count).filter((s) => s.text.toLowerCase().includes(QUERY)).length;
  console.log(
    `search "${QUERY}" in the long one, per keystroke: median ${ms(median(keystrokes))}, max ${ms(Math.max(...keystrokes))} ` +
      `(${keystrokes.map((t) => t.toFixed(0)).join(", ")}); ${matching} matching lines, ${found.lines} rendered`,
  );
} finally {
  await browser.close();
  await app.stop();
  await rm(projectsFolder, { recursive: true, force: true });
}
