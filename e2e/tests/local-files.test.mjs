// A local file played in the page: the bridge's convertFileSrc names the address at which the
// served application's media route answers it, and Chromium reads it as audio from there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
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
});
