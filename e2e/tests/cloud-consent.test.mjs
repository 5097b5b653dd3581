// Cloud consent in the served application: files dropped into the queue are not sent before the
// user agrees; cancelling sends nothing, and "Don't ask again" carries over to the settings.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { after, afterEach, before, describe, test } from "node:test";
import { dropFiles, launchBrowser, startServedApp, watchPage } from "../harness.mjs";

const run = promisify(execFile);

/** A short real WAV file made by ffmpeg. */
async function makeWav(file) {
  await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-y", file]);
}

/** Records the names of the backend commands the page calls; `transcribing` settles at the first "transcribe". */
async function recordCommands(page) {
  const commands = [];
  let transcribeCalled;
  const transcribing = new Promise((resolve) => (transcribeCalled = resolve));
  await page.route("**/ipc/invoke", (route) => {
    const { cmd } = route.request().postDataJSON();
    commands.push(cmd);
    if (cmd === "transcribe") transcribeCalled();
    return route.continue();
  });
  return { commands, transcribing };
}

describe("cloud consent", () => {
  let browser;
  let app;

  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });
  after(async () => {
    await browser?.close();
  });

  test("cancelling sends nothing; accepting with “Don't ask again” sends and turns the settings' question off", async () => {
    app = await startServedApp({ settingsText: JSON.stringify({ "general.displayLanguage": "en-US" }) });
    const files = [path.join(app.home, "hearing-a.wav"), path.join(app.home, "hearing-b.wav")];
    for (const file of files) await makeWav(file);
    const page = await browser.newPage();
    watchPage(page);
    await page.goto(app.url);
    await page.getByRole("button", { name: "Settings", exact: true }).waitFor();
    const { commands, transcribing } = await recordCommands(page);

    await dropFiles(page, files);
    const consent = page.getByRole("dialog", { name: "These 2 files will be sent to the cloud" });
    await consent.waitFor();
    await consent.getByRole("button", { name: "Cancel" }).click();
    await consent.waitFor({ state: "detached" });
    assert.ok(!commands.includes("transcribe"), `nothing is sent after a refusal: ${commands.join(", ")}`);

    await dropFiles(page, files.slice(0, 1));
    const single = page.getByRole("dialog", { name: "This audio will be sent to the cloud" });
    await single.waitFor();
    const remember = single.getByRole("switch", { name: "Don't ask again on this computer" });
    assert.equal(await remember.getAttribute("aria-checked"), "false");
    await remember.click();
    await single.getByRole("button", { name: "Send and transcribe" }).click();
    await single.waitFor({ state: "detached" });
    await transcribing;

    // The settings dialog opens on the page's own event, whatever the main view shows now.
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("zuvo:open-settings", { detail: {} })));
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "Privacy" }).click();
    await settings.getByRole("heading", { name: "Cloud transcription" }).waitFor();
    const ask = settings.getByRole("switch", { name: "Ask before sending audio" });
    assert.equal(await ask.getAttribute("aria-checked"), "false");
    const stored = JSON.parse(await readFile(app.settingsFile, "utf8"));
    assert.equal(stored["cloud.consentRemembered"], true);
  });
});
