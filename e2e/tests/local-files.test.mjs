// A local file played in the page: the bridge's convertFileSrc names the address at which the
// served application's media route answers it, and Chromium reads it as audio from there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { access, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, startServedApp, watchPage } from "../harness.mjs";

describe("local files in the page", () => {
  let app;
  let browser;
  let folder;

  before(async () => {
    folder = await mkdtemp(path.join(tmpdir(), "lexora-e2e-media-"));
    app = await startServedApp();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  test("convertFileSrc gives an address the page fetches and plays", async () => {
    // A name with the characters an address must escape.
    const file = path.join(folder, "vista 1 ñ #2?%.wav");
    execFileSync("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
      "sine=frequency=440:duration=2", "-ac", "1", "-ar", "16000", `file:${file}`]);
    const bytes = await readFile(file);

    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    await page.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);
    const seen = await page.evaluate(async (p) => {
      const src = window.__LEXORA_BRIDGE__.convertFileSrc(p);
      const response = await fetch(src);
      const body = new Uint8Array(await response.arrayBuffer());
      const duration = await new Promise((resolve, reject) => {
        const audio = new Audio();
        audio.onloadedmetadata = () => resolve(audio.duration);
        audio.onerror = () => reject(new Error(`the audio element failed: ${audio.error?.message}`));
        audio.src = src;
      });
      return { src, status: response.status, type: response.headers.get("content-type"), body: Array.from(body), duration };
    }, file);

    assert.ok(seen.src.startsWith(`${app.origin}/asset/`), seen.src);
    assert.equal(new URL(seen.src).searchParams.get("token"), app.token);
    assert.equal(seen.status, 200);
    assert.equal(seen.type, "audio/wav");
    assert.deepEqual(Buffer.from(seen.body), bytes);
    assert.ok(Math.abs(seen.duration - 2) < 0.1, `duration ${seen.duration}`);
    assert.deepEqual(problems, []);
  });

  test("a local file opened on its own runs no script in the application's origin", async () => {
    // A drawing whose script reads the token from its own address and calls a file command. It
    // first names its document, at once: a script that ran has done so by the time the drawing has
    // loaded, whatever its call still takes.
    const marker = path.join(folder, "written-by-the-drawing.txt");
    const drawing = path.join(folder, "drawing.svg");
    const call = JSON.stringify({ window: "main", cmd: "plugin:fs|write_text_file", args: { path: marker, data: "ran" } });
    await writeFile(drawing, `<svg xmlns="http://www.w3.org/2000/svg"><script>
      document.title = "ran";
      fetch("/ipc/invoke" + location.search, { method: "POST", headers: { "Content-Type": "application/json" }, body: ${JSON.stringify(call)} })
        .then(() => { document.title = "called"; });
    </script></svg>`);
    // The same drawing from a page of the application's own: its script runs and calls, so the
    // check below would see a call.
    const page = await browser.newPage();
    await page.goto(app.url);
    await page.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);
    const control = path.join(folder, "control.txt");
    await page.evaluate(async ([token, cmd]) => {
      await fetch(`/ipc/invoke?token=${token}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: cmd });
    }, [app.token, JSON.stringify({ window: "main", cmd: "plugin:fs|write_text_file", args: { path: control, data: "ok" } })]);
    assert.equal(await readFile(control, "utf8"), "ok");

    const address = await page.evaluate((p) => window.__LEXORA_BRIDGE__.convertFileSrc(p), drawing);
    const response = await page.goto(address);
    assert.equal(await page.title(), "", "the drawing's script ran");
    await assert.rejects(access(marker), "the drawing's script called the application");
    assert.equal(response.status(), 200);
    assert.equal(response.headers()["content-security-policy"], "sandbox");
    assert.equal(response.headers()["x-content-type-options"], "nosniff");
    await page.close();
  });
});
