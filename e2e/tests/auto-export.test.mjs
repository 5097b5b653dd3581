// Automatic export in the served application: a file transcribed through the loopback cloud peer is
// exported as soon as it finishes — next to the recording, into a folder chosen on the settings'
// auto-export page, or into the projects folder when the recording's folder refuses writing. The
// written PDF and DOCX files are opened with real readers (poppler, python-docx).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, afterEach, before, describe, test } from "node:test";
import { dropFiles, HANG_GUARD_MS, holdToasts, launchBrowser, lexoraBinary, startServedApp, watchPage } from "../harness.mjs";
import { startCloudPeer } from "../peers.mjs";

const run = promisify(execFile);

const TRANSCRIPT = {
  segments: [
    { start: 0, stop: 250, text: "The hearing is called to order.", speaker: 0 },
    { start: 250, stop: 520, text: "Counsel for the defence is present.", speaker: 1 },
    { start: 520, stop: 800, text: "We may proceed with the first witness.", speaker: 0 },
  ],
};

async function makeWav(file) {
  await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-y", file]);
}

/**
 * Records the page's file writes through the shell (path and whether they succeeded);
 * `until(predicate)` resolves once the writes so far satisfy it. `hold(path)` keeps back the writes
 * it names, as a slow disk would, until `release()`; `held()` lists the writes kept back.
 */
async function watchWrites(page) {
  const writes = [];
  const waiters = [];
  let holds = () => false;
  const held = [];
  const settle = () => {
    for (const waiter of [...waiters]) if (waiter.predicate(writes)) waiter.resolve(writes);
  };
  // Writes under way, so that the test's end can let them finish before it stops the application
  // (a write the page starts after the last check would otherwise meet a stopped server).
  const underWay = new Set();
  await page.route("**/ipc/invoke", (route) => {
    const { cmd, args } = route.request().postDataJSON();
    if (cmd !== "plugin:fs|write_file" && cmd !== "plugin:fs|write_text_file") return route.continue();
    const handled = (async () => {
      if (holds(args.path)) {
        const released = new Promise((resolve) => held.push({ path: args.path, resolve }));
        settle();
        await released;
      }
      const response = await route.fetch();
      const body = await response.json();
      writes.push({ path: args.path, ok: body.ok === true, error: body.error });
      await route.fulfill({ response });
      settle();
    })();
    underWay.add(handled);
    return handled.finally(() => underWay.delete(handled));
  });
  return {
    writes,
    /** Releases every held write and waits until each write under way has had its answer. */
    finish: async () => {
      holds = () => false;
      for (const write of held.splice(0)) write.resolve();
      await Promise.allSettled([...underWay]);
    },
    hold: (predicate) => (holds = predicate),
    held: () => held.map((write) => write.path),
    release: () => {
      holds = () => false;
      for (const write of held.splice(0)) write.resolve();
    },
    /** Resolves once the writes satisfy `predicate`; gives up (with what was written) only on a hang. */
    until: (predicate) => {
      if (predicate(writes)) return Promise.resolve(writes);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`the expected files were not written: ${JSON.stringify(writes)}`)), HANG_GUARD_MS);
        waiters.push({ predicate, resolve: (value) => (clearTimeout(timer), resolve(value)) });
      });
    },
  };
}

const queueList = (page) => page.getByRole("complementary", { name: /^Files · / });
/** A job's row in the queue list, found by the job's name. */
const queueRow = (page, name) => queueList(page).getByRole("listitem").filter({ has: page.getByRole("button", { name, exact: true }) });
/** Opens the header's export menu and answers its "Export all finished (n)" item. */
async function exportAllItem(page) {
  await page.getByRole("button", { name: "Export", exact: true }).click();
  return page.getByRole("menuitem", { name: /^Export all finished \(\d+\)$/ });
}

/** The page's errors, less the end-of-batch notice that the test session has no notification server for. */
const pageFaults = (problems) => problems.filter((problem) => !problem.includes("Notification error"));

const writtenIn = (folder, names) => (writes) =>
  names.every((name) => writes.some((w) => w.ok && w.path === path.join(folder, name)));

async function pdfText(file) {
  const { stdout } = await run("pdftotext", ["-raw", "-enc", "UTF-8", file, "-"]);
  return stdout;
}

/** Renders the first page with pdftoppm; answers the share of pixels that are not the background. */
async function renderedInkShare(file, dir) {
  const prefix = path.join(dir, "page");
  await run("pdftoppm", ["-r", "30", "-f", "1", "-l", "1", "-gray", "-singlefile", file, prefix]);
  const pgm = await readFile(`${prefix}.pgm`);
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 32).toString("latin1"));
  assert.ok(header, "pdftoppm wrote a grey map");
  const pixels = pgm.subarray(header[0].length);
  let inked = 0;
  for (const value of pixels) if (value < 200) inked += 1;
  return { width: Number(header[1]), height: Number(header[2]), share: inked / pixels.length };
}

async function docxParagraphs(file) {
  const script = "import docx, json, sys\nprint(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs]))";
  const { stdout } = await run("/usr/bin/python3", ["-c", script, file]);
  return JSON.parse(stdout);
}

function settingsText(autoExport, extra = {}) {
  return JSON.stringify({
    "general.displayLanguage": "en-US",
    "cloud.consentRemembered": true,
    "transcription.autoExport": autoExport,
    ...extra,
  });
}

describe("automatic export", () => {
  let browser;
  let peer;
  let app;
  let scratch;
  let page;
  let watched;

  before(async () => {
    browser = await launchBrowser();
  });
  async function cleanUp() {
    // The page goes first: a file write it still routes would otherwise fail against the stopped
    // application after the test has ended.
    await watched?.finish();
    await page?.unrouteAll({ behavior: "ignoreErrors" });
    await page?.close();
    await app?.stop();
    await peer?.stop();
    if (scratch) {
      await chmod(scratch, 0o700).catch(() => {});
      await rm(scratch, { recursive: true, force: true });
    }
    app = peer = scratch = page = watched = undefined;
  }
  afterEach(cleanUp);
  after(async () => {
    await browser?.close();
  });

  async function start(settings, env = {}, binary, transcript = TRANSCRIPT) {
    peer = await startCloudPeer();
    await peer.config({ transcript });
    app = await startServedApp({ binary, settingsText: settings, env: { CLOUD_API_BASE: peer.apiBase, LEXORA_CLOUD_KEY: "", ...env } });
    page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    await page.getByRole("button", { name: "Settings", exact: true }).waitFor();
    watched = await watchWrites(page);
    return { page, problems, writes: watched };
  }

  test("writes PDF, DOCX and WebVTT next to the recording, readable by real readers", async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-export-"));
    const media = path.join(scratch, "hearing 12.wav");
    await makeWav(media);
    const { page, writes } = await start(settingsText({ enabled: true, formats: ["pdf", "docx", "vtt"], destination: "beside" }));

    await dropFiles(page, [media]);
    await writes.until(writtenIn(scratch, ["hearing 12.pdf", "hearing 12.docx", "hearing 12.vtt"]));

    const text = await pdfText(path.join(scratch, "hearing 12.pdf"));
    for (const line of ["hearing 12", "Speaker 1", "The hearing is called to order.", "Counsel for the defence is present.", "1 / 1"])
      assert.ok(text.includes(line), `the PDF holds “${line}”:\n${text}`);
    const page1 = await renderedInkShare(path.join(scratch, "hearing 12.pdf"), scratch);
    assert.ok(page1.height > page1.width, "the page is portrait A4");
    assert.ok(page1.share > 0.001 && page1.share < 0.2, `the rendered page shows text on a light page (${page1.share})`);

    assert.deepEqual(await docxParagraphs(path.join(scratch, "hearing 12.docx")), [
      "File-hearing 12",
      "Speaker 1",
      "The hearing is called to order.",
      "Speaker 2",
      "Counsel for the defence is present.",
      "Speaker 1",
      "We may proceed with the first witness.",
    ]);
    assert.equal(
      await readFile(path.join(scratch, "hearing 12.vtt"), "utf8"),
      "WEBVTT\n\n00:00.000 --> 00:02.500\n[Speaker 1] The hearing is called to order.\n\n" +
        "00:02.500 --> 00:05.200\n[Speaker 2] Counsel for the defence is present.\n\n" +
        "00:05.200 --> 00:08.000\n[Speaker 1] We may proceed with the first witness.",
    );
  });

  test("a folder chosen on the settings' auto-export page receives the files", async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-export-"));
    const media = path.join(scratch, "deposition.wav");
    const chosen = path.join(scratch, "exports", "court");
    await makeWav(media);
    // The served front end has no native folder picker: its answer is queued in a file.
    const answers = path.join(scratch, "dialog-answers");
    await writeFile(answers, `${JSON.stringify(chosen)}\n`);
    const { page, writes } = await start(settingsText({ enabled: false }), { LEXORA_TEST_DIALOG_ANSWERS: answers });

    await page.evaluate(() => window.dispatchEvent(new CustomEvent("zuvo:open-settings", { detail: { scrollTo: "transcription" } })));
    const settings = page.getByRole("dialog", { name: "Settings" });
    const row = settings.getByRole("switch", { name: "Auto-export" });
    await row.click();
    await settings.getByRole("button", { name: "Change…" }).click();
    await settings.getByRole("heading", { name: "Auto-export" }).waitFor();
    const formats = settings.getByRole("group", { name: "Formats" });
    await formats.getByRole("button", { name: "TXT" }).click();
    await formats.getByRole("button", { name: "VTT" }).click();
    await formats.getByRole("button", { name: "JSON" }).click();
    await settings.getByRole("button", { name: "Choose…" }).click();
    await settings.getByText(chosen, { exact: true }).waitFor();
    assert.equal(await settings.getByRole("radio", { name: "A folder I choose" }).isChecked(), true);
    await settings.getByRole("switch", { name: "Show timestamps" }).click();
    await settings.getByRole("button", { name: "Close" }).click();
    await settings.waitFor({ state: "detached" });

    await dropFiles(page, [media]);
    await writes.until(writtenIn(chosen, ["File-deposition.txt", "File-deposition.json"]));
    assert.deepEqual((await readdir(chosen)).sort(), ["File-deposition.json", "File-deposition.txt"]);
    assert.ok((await readFile(path.join(chosen, "File-deposition.txt"), "utf8")).startsWith("00:00.000 --> 00:02.500 · Speaker 1\nThe hearing is called to order."));
    const json = JSON.parse(await readFile(path.join(chosen, "File-deposition.json"), "utf8"));
    assert.deepEqual(json.transcript[1], { text: "Counsel for the defence is present.", start: 2.5, stop: 5.2, speaker: 2 });
    const stored = JSON.parse(await readFile(app.settingsFile, "utf8"));
    assert.deepEqual(stored["transcription.autoExport"], { enabled: true, formats: ["normal", "json"], destination: "folder", folder: chosen, replace: false });
  });

  test("falls back to the projects folder when the recording's folder refuses writing", async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-export-"));
    const mediaFolder = path.join(scratch, "read-only");
    const projects = path.join(scratch, "projects");
    await mkdir(mediaFolder);
    const media = path.join(mediaFolder, "statement.wav");
    await makeWav(media);
    await chmod(mediaFolder, 0o555);
    // The superuser writes anywhere: the application then runs without the capability that overrides modes.
    let binary;
    if (process.getuid?.() === 0) {
      const wrapper = path.join(scratch, "lexora-without-override");
      await writeFile(
        wrapper,
        `#!/bin/sh\nexec setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search ${JSON.stringify(lexoraBinary())} "$@"\n`,
        { mode: 0o755 },
      );
      binary = wrapper;
    }
    const { page, writes } = await start(
      settingsText({ enabled: true, formats: ["vtt", "pdf"], destination: "beside" }, { "transcription.projectsPath": projects }),
      {},
      binary,
    );

    await dropFiles(page, [media]);
    await writes.until(writtenIn(projects, ["File-statement.vtt", "File-statement.pdf"]));
    assert.ok(
      writes.writes.some((w) => !w.ok && w.path === path.join(mediaFolder, "statement.vtt") && /Permission denied/.test(JSON.stringify(w.error))),
      `the write beside the recording was refused: ${JSON.stringify(writes.writes)}`,
    );
    assert.deepEqual((await readdir(mediaFolder)).sort(), ["statement.wav"]);
    assert.ok((await pdfText(path.join(projects, "File-statement.pdf"))).includes("We may proceed with the first witness."));
  });

  test("exports a PDF through the transcript page's Export dialog, Chinese, symbols and music included", async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-export-"));
    const media = path.join(scratch, "ruling.wav");
    const saved = path.join(scratch, "saved", "ruling.pdf");
    await mkdir(path.dirname(saved));
    await makeWav(media);
    const answers = path.join(scratch, "dialog-answers");
    await writeFile(answers, `${JSON.stringify(saved)}\n`);
    // Rubik lacks the Chinese, the check mark and the clef: the PDF takes them from fallback fonts.
    // No font at hand has Georgian: the PDF leaves it out and says so.
    const transcript = {
      segments: [
        ...TRANSCRIPT.segments,
        { start: 800, stop: 1000, text: "Exhibit 证据 is marked ✓ and the 𝄞 ringtone sounded.", speaker: 1 },
        { start: 1000, stop: 1200, text: "The witness said გამარჯობა.", speaker: 0 },
      ],
    };
    const settings = settingsText({ enabled: true, formats: ["vtt"], destination: "beside" });
    const { page, writes, problems } = await start(settings, { LEXORA_TEST_DIALOG_ANSWERS: answers }, undefined, transcript);

    await dropFiles(page, [media]);
    // The automatic export runs once the job is done, so the page shows the finished job by then.
    await writes.until(writtenIn(scratch, ["ruling.vtt"]));
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Export" });
    await dialog.getByRole("radio", { name: "PDF", exact: true }).click();
    await dialog.getByRole("region", { name: "Export preview" }).getByText("Counsel for the defence is present.").waitFor();
    // The toast that says so is read after the dialog has gone: held, it waits for the test.
    await holdToasts(page);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByText("Saved Successfully!").waitFor();
    await page.getByText("The PDF leaves out characters that no font at hand can draw: გ ა მ რ ჯ ო ბ").waitFor();

    const asked = JSON.parse((await readFile(`${answers}.asked`, "utf8")).trim().split("\n").at(-1));
    assert.equal(asked.op, "save");
    assert.deepEqual(asked.args.options.filters, [{ name: "", extensions: ["pdf"] }]);
    assert.match(asked.args.options.defaultPath, /\/File-ruling\.pdf$/);
    const text = await pdfText(saved);
    assert.ok(text.includes("We may proceed with the first witness."), text);
    assert.ok(text.includes("\nExhibit 证据 is marked ✓ and the 𝄞 ringtone sounded.\n"), text);
    assert.ok(text.includes("\nThe witness said .\n"), text);
    const rendered = await renderedInkShare(saved, scratch);
    assert.ok(rendered.share > 0.001, `the rendered page shows text (${rendered.share})`);
    assert.deepEqual(problems.filter((p) => !/Content Security Policy/.test(p)), []);
  });

  test("Export all finished is not offered for transcripts whose automatic export is still being written", async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-export-"));
    const media = [path.join(scratch, "a.wav"), path.join(scratch, "b.wav")];
    for (const file of media) await makeWav(file);
    const { page, writes, problems } = await start(settingsText({ enabled: true, formats: ["vtt"], destination: "beside" }));
    writes.hold((target) => target.endsWith(".vtt"));

    await dropFiles(page, media);
    await writes.until(() => writes.held().length === 2);
    const item = await exportAllItem(page);
    assert.equal(await item.textContent(), "Export all finished (0)");
    assert.equal(await item.getAttribute("aria-disabled"), "true");
    await page.keyboard.press("Escape");

    writes.release();
    for (const name of ["File-a", "File-b"]) await queueRow(page, name).getByText("exported .vtt", { exact: true }).waitFor();
    assert.deepEqual((await readdir(scratch)).sort(), ["a.vtt", "a.wav", "b.vtt", "b.wav"]);
    assert.deepEqual(pageFaults(problems), []);
  });

  test("Export all finished shows each result as it comes and is not offered again while it runs", async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-export-"));
    const media = [path.join(scratch, "a.wav"), path.join(scratch, "b.wav")];
    for (const file of media) await makeWav(file);
    const folder = path.join(scratch, "exports");
    const { page, writes, problems } = await start(settingsText({ enabled: false, formats: ["vtt"], destination: "folder", folder }));

    await dropFiles(page, media);
    for (const name of ["File-a", "File-b"]) await queueRow(page, name).getByText(/^Transcribed successfully in \d+ seconds\.$/).waitFor();
    // The second transcript's file is written slowly.
    writes.hold((target) => target === path.join(folder, "File-b.vtt"));
    const item = await exportAllItem(page);
    assert.equal(await item.textContent(), "Export all finished (2)");
    await item.click();

    await queueRow(page, "File-a").getByText("exported .vtt", { exact: true }).waitFor();
    await writes.until(() => writes.held().length === 1);
    const again = await exportAllItem(page);
    assert.equal(await again.getAttribute("aria-disabled"), "true", "a second click while it runs would export again");
    await page.keyboard.press("Escape");

    // The end's toast is read after the row: held, it waits for the test.
    await holdToasts(page);
    writes.release();
    await queueRow(page, "File-b").getByText("exported .vtt", { exact: true }).waitFor();
    await page.getByText("2 transcripts exported", { exact: true }).waitFor();
    assert.deepEqual((await readdir(folder)).sort(), ["File-a.vtt", "File-b.vtt"]);
    assert.deepEqual(pageFaults(problems), []);
  });
});
