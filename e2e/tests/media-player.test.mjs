// The media player at the bottom of the main window, with a real WAV file served through the
// shell's asset route and played by Chromium: play, seek, speed (stored in the settings file),
// the end of the media, a saved copy, and media that is gone.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, afterEach, before, describe, test } from "node:test";
import { dropFiles, eventually, holdToasts, launchBrowser, startServedApp, watchPage } from "../harness.mjs";
import { findingsInBothThemes } from "../axe.mjs";

const run = promisify(execFile);
const REGION = "Audio original · Fuente primaria";

/** A 5-second sine WAV made by ffmpeg. */
async function makeWav(file) {
  await run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=5", "-ac", "1", "-ar", "16000", "-y", file]);
}

/** Queues files as the desktop shell reports a drop, and declines sending them: the job stays selected. */
async function queueWithoutSending(page, files) {
  await dropFiles(page, files);
  const consent = page.getByRole("dialog", { name: "This audio will be sent to the cloud" });
  await consent.getByRole("button", { name: "Cancel" }).click();
  await consent.waitFor({ state: "detached" });
}

describe("media player", () => {
  let browser;
  let app;
  let scratch;

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-player-"));
    browser = await launchBrowser();
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });
  after(async () => {
    await browser?.close();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  test("plays, seeks, changes speed into the settings file, returns to 0 at the end and saves a copy", async () => {
    const answers = path.join(scratch, "dialog-answers");
    app = await startServedApp({
      settingsText: JSON.stringify({ "general.displayLanguage": "en-US" }),
      env: { LEXORA_TEST_DIALOG_ANSWERS: answers },
    });
    const media = path.join(app.home, "hearing.wav");
    await makeWav(media);
    const copy = path.join(app.home, "copies", "hearing copy.wav");
    await mkdir(path.dirname(copy));
    await writeFile(answers, `${JSON.stringify(copy)}\n`);

    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    await page.getByRole("button", { name: "Settings", exact: true }).waitFor();
    // Every time event the player sends, as the transcript view hears them.
    await page.evaluate(() => {
      window.__playerTimes = [];
      window.addEventListener("zuvo:player-time", (e) => window.__playerTimes.push(e.detail));
    });
    await queueWithoutSending(page, [media]);

    const player = page.getByRole("region", { name: REGION });
    const slider = player.getByRole("slider", { name: "Seek" });
    await player.getByText("0:05", { exact: true }).waitFor();
    assert.equal(await slider.getAttribute("aria-valuemax"), "5");
    assert.equal(await player.getByRole("button", { name: media }).getAttribute("title"), "Show in folder");

    // Play: the position advances and the page hears it.
    await player.getByRole("button", { name: "Play", exact: true }).click();
    await player.getByRole("button", { name: "Pause", exact: true }).waitFor();
    await page.waitForFunction(() => window.__playerTimes.some((t) => t.playing && t.seconds > 0.3));
    await player.getByRole("button", { name: "Pause", exact: true }).click();
    await player.getByRole("button", { name: "Play", exact: true }).waitFor();

    // Seek by pressing at 70 % of the bar: 3.5 s of 5.
    const box = await slider.boundingBox();
    await slider.click({ position: { x: box.width * 0.7, y: box.height / 2 } });
    await page.waitForFunction(() => window.__playerTimes.at(-1)?.seconds > 3.4 && window.__playerTimes.at(-1)?.seconds < 3.6);
    assert.equal(await slider.getAttribute("aria-valuenow"), "3");
    await player.getByText("0:03", { exact: true }).waitFor();

    // Dragging keeps seeking while the pointer is held, even past the bar's end edge.
    const y = box.y + box.height / 2;
    const dragFrom = await page.evaluate(() => window.__playerTimes.length);
    await page.mouse.move(box.x + box.width * 0.2, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, y, { steps: 3 });
    await page.mouse.move(box.x + box.width * 1.5, y, { steps: 3 });
    await page.mouse.move(box.x + box.width * 0.9, y, { steps: 3 });
    await page.mouse.up();
    await page.waitForFunction(() => Math.abs(window.__playerTimes.at(-1)?.seconds - 4.5) < 0.1);
    assert.equal(await slider.getAttribute("aria-valuenow"), "4");
    const dragged = await page.evaluate((from) => window.__playerTimes.slice(from).map((t) => t.seconds), dragFrom);
    assert.ok(dragged.includes(5), `past the end edge the drag seeks to the end: ${dragged.join(", ")}`);

    // Speed 1× → 1.5×, applied to the media and stored.
    await player.getByRole("button", { name: "Playback speed 1×. Click to change." }).click();
    await player.getByRole("button", { name: "Playback speed 1.5×. Click to change." }).waitFor();
    assert.equal(await page.evaluate(() => document.querySelector("audio").playbackRate), 1.5);
    await eventually(async () => JSON.parse(await readFile(app.settingsFile, "utf8"))["player.playbackRate"] === 1.5, "the stored speed");

    // A seek event near the end plays to the end; the bar then returns to 0.
    const before = await page.evaluate(() => {
      window.dispatchEvent(new CustomEvent("zuvo:player-seek", { detail: { seconds: 4.5 } }));
      return window.__playerTimes.length;
    });
    await page.waitForFunction((from) => {
      const since = window.__playerTimes.slice(from);
      const last = since.at(-1);
      return since.some((t) => t.playing && t.seconds > 4.6) && last?.seconds === 0 && last.playing === false;
    }, before);
    await player.getByRole("button", { name: "Play", exact: true }).waitFor();
    assert.equal(await slider.getAttribute("aria-valuenow"), "0");
    await player.getByText("0:00", { exact: true }).waitFor();

    // Save a copy where the save dialog answers.
    await player.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByText("Saved Successfully!").waitFor();
    assert.deepEqual(await readFile(copy), await readFile(media));
    const asked = (await readFile(`${answers}.asked`, "utf8")).trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(asked.map((entry) => [entry.op, entry.args.options]), [
      ["save", { defaultPath: media, canCreateDirectories: true, filters: [{ name: "", extensions: ["wav"] }] }],
    ]);
    assert.deepEqual(problems, []);
  });

  test("media that is gone shows no times, cannot be played or sought, and raises no notification", async () => {
    app = await startServedApp({ settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "player.playbackRate": 3 }) });
    const gone = path.join(app.home, "moved away.wav");

    const page = await browser.newPage();
    await page.goto(app.url);
    await page.getByRole("button", { name: "Settings", exact: true }).waitFor();
    // A message raised on the way would stay until the notifications are counted below.
    await holdToasts(page);
    await queueWithoutSending(page, [gone]);

    const player = page.getByRole("region", { name: REGION });
    await eventually(() => player.getByRole("button", { name: "Play", exact: true }).isDisabled(), "play to be disabled");
    const slider = player.getByRole("slider", { name: "Seek" });
    assert.equal(await slider.getAttribute("aria-disabled"), "true");
    assert.equal(await player.getByText("--:--", { exact: true }).count(), 2);
    assert.equal(await page.getByRole("region", { name: /^Notifications/ }).getByRole("listitem").count(), 0, "no message");
    await player.getByRole("alert").filter({ hasText: "This media can't be played: its file wasn't found." }).waitFor();
    // The source block gives way in windows narrower than 640 px.
    const source = player.getByText("Audio original", { exact: true });
    assert.equal(await source.isVisible(), true);
    await page.setViewportSize({ width: 600, height: 600 });
    await source.waitFor({ state: "hidden" });
    assert.equal(await player.getByRole("slider", { name: "Seek" }).isVisible(), true);
    // A stored speed outside 1, 1.5 and 2 plays at 1 and is written back as 1.
    await player.getByRole("button", { name: "Playback speed 1×. Click to change." }).waitFor();
    await eventually(async () => JSON.parse(await readFile(app.settingsFile, "utf8"))["player.playbackRate"] === 1, "the speed written back");
  });

  test("a file the engine cannot decode says so in the player (here in Spanish) and passes axe", async () => {
    app = await startServedApp({ settingsText: JSON.stringify({ "general.displayLanguage": "es-ES" }) });
    const damaged = path.join(app.home, "damaged.wav");
    await writeFile(damaged, Buffer.from("RIFF\x24\x00\x00\x00WAVEnot a format chunk, nor any sound at all"));

    const page = await browser.newPage();
    await page.goto(app.url);
    await page.getByRole("button", { name: "Ajustes", exact: true }).waitFor();
    await dropFiles(page, [damaged]);
    const consent = page.getByRole("dialog", { name: "Este audio se enviará a la nube" });
    await consent.getByRole("button", { name: "Cancelar" }).click();
    await consent.waitFor({ state: "detached" });

    const player = page.getByRole("region", { name: REGION });
    await player.getByRole("alert").filter({ hasText: "Este archivo no se puede reproducir aquí: su formato no es compatible." }).waitFor();
    assert.equal(await player.getByRole("button", { name: "Reproducir", exact: true }).isDisabled(), true);
    assert.deepEqual(await findingsInBothThemes(page, "an undecodable file"), []);
  });
});
