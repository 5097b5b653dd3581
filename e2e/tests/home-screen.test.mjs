// The home screen of the served application: files picked through the file dialog (scripted
// answers) are queued and the frame leaves the home screen for its work view.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, startServedApp, watchPage } from "../harness.mjs";

describe("home screen", () => {
  let browser;
  let app;
  let scratch;
  let answers;

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-home-"));
    answers = path.join(scratch, "dialog-answers");
    const picked = [path.join(scratch, "hearing one.mp3"), path.join(scratch, "hearing two.wav")];
    // Real media: the player of the selected job loads it (an empty file makes the media request fail).
    for (const file of picked)
      execFileSync("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1", "-y", file]);
    // The file dialog answers with both files; the cloud-consent question that may follow is declined.
    await writeFile(answers, `${JSON.stringify(picked)}\nfalse\n`);
    app = await startServedApp({
      settingsText: JSON.stringify({ "general.displayLanguage": "en-US" }),
      env: { LEXORA_TEST_DIALOG_ANSWERS: answers },
    });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  test("two files picked through the file dialog are queued", async () => {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);

    await page.getByText("Escucha. Entiende. Resume.").waitFor();
    assert.equal(await page.getByRole("button", { name: "File", exact: true }).getAttribute("aria-pressed"), "true");
    const recents = page.getByRole("navigation", { name: "Recents" });
    await recents.waitFor();

    await page.getByRole("button", { name: /Drop audio, video or a folder here/ }).click();

    // The frame swaps the home screen for its work view, and the queue of two collapses the recents.
    await page.getByRole("button", { name: /Drop audio, video or a folder here/ }).waitFor({ state: "detached" });
    await recents.waitFor({ state: "hidden" });

    const asked = (await readFile(`${answers}.asked`, "utf8")).trim().split("\n").map((line) => JSON.parse(line));
    assert.equal(asked[0].op, "open");
    assert.deepEqual(
      { multiple: asked[0].args.options.multiple, filters: asked[0].args.options.filters.map((f) => f.name) },
      { multiple: true, filters: ["Audio or Video files"] },
    );
    assert.ok(asked[0].args.options.filters[0].extensions.includes("mp3"));
    assert.deepEqual(problems, []);
  });

  test("a file dropped on the page itself is not queued and the browser preview says so", async () => {
    const page = await browser.newPage();
    await page.goto(app.url);
    const dropZone = page.getByRole("button", { name: /Drop audio, video or a folder here/ });
    await dropZone.waitFor();

    await dropZone.evaluate((target) => {
      const data = new DataTransfer();
      data.items.add(new File(["x"], "deposition.mp3", { type: "audio/mpeg" }));
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
      }
    });

    await page.getByText("Browser preview can't read “deposition.mp3” from disk. Use Browse to pick a file.").waitFor();
    assert.equal(await dropZone.isVisible(), true, "nothing was queued: the home screen stays");
  });
});
