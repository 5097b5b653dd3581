// The application update against a loopback release feed signed with a key pair made here: a
// package with a good signature downloads (the progress modal shows it), is installed and the
// relaunch starts the new version; a tampered package is refused, nothing is installed and the
// user sees the error. The application runs from a copy of the executable, which the install
// replaces; the build's own executable is never touched.
import assert from "node:assert/strict";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { constants as fsConstants } from "node:fs";
import { access, copyFile, mkdtemp, readFile, rm, watch, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { HANG_GUARD_MS, launchBrowser, lexoraBinary, startServedApp, transitionsSettled, watchPage } from "../harness.mjs";

const ENGLISH = JSON.stringify({ "general.displayLanguage": "en-US" });
/** The build's executable, copied for each test; the harness starts the copy. */
const BUILT_BINARY = lexoraBinary();
const NEW_VERSION = "99.0.0";

/** A minisign key pair: the public key as the update setting wants it, and a signer. */
function minisignKeyPair() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const keyId = randomBytes(8);
  const rawKey = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyLine = Buffer.concat([Buffer.from("Ed"), keyId, rawKey]).toString("base64");
  const keyFile = `untrusted comment: minisign public key ${keyId.toString("hex").toUpperCase()}\n${keyLine}\n`;
  return {
    setting: Buffer.from(keyFile).toString("base64"),
    /** The signature file of `data` (BLAKE2b-512 prehashed, with its trusted comment). */
    sign(data, trustedComment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:lexora`) {
      const signature = sign(null, createHash("blake2b512").update(data).digest(), privateKey);
      const signatureLine = Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64");
      const globalSignature = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), privateKey).toString("base64");
      return `untrusted comment: signature from minisign secret key\n${signatureLine}\ntrusted comment: ${trustedComment}\n${globalSignature}\n`;
    },
  };
}

/**
 * The new version: a program that notes how it was started. Its padding makes the download long
 * enough to be seen in steps.
 */
function newVersionProgram() {
  // The note is renamed into place, so it is complete once it exists.
  const script =
    '#!/bin/sh\nnote="$LEXORA_E2E_RELAUNCH_MARKER"\necho "new version started with: $*" > "$note.part" && mv "$note.part" "$note"\nexit 0\n';
  return Buffer.concat([Buffer.from(script), Buffer.from(`#${"x".repeat(99)}\n`.repeat(3000))]);
}

/**
 * The release feed on 127.0.0.1: files by path. The package is sent in two halves; the second
 * waits until the test calls `release()`, so the download can be watched while it runs.
 */
async function startFeed() {
  const files = new Map();
  let release;
  const released = new Promise((resolve) => (release = resolve));
  const server = createServer(async (req, res) => {
    const body = files.get(new URL(req.url, "http://127.0.0.1").pathname);
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-length": body.length, "content-type": "application/octet-stream" });
    if (!req.url.startsWith("/packages/") || req.url.endsWith(".sig")) {
      res.end(body);
      return;
    }
    const half = Math.floor(body.length / 2);
    res.write(body.subarray(0, half));
    await released;
    res.end(body.subarray(half));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    files,
    release: () => release(),
    close: () =>
      new Promise((resolve) => {
        release();
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

/** Resolves once `file` exists (watching its folder, so no polling). */
async function fileAppears(file) {
  const watcher = watch(path.dirname(file), { signal: AbortSignal.timeout(HANG_GUARD_MS) });
  const exists = () => access(file).then(() => true, () => false);
  if (await exists()) return;
  try {
    for await (const _ of watcher) if (await exists()) return;
  } catch (err) {
    if (await exists()) return;
    throw new Error(`${file} did not appear: ${err.message}`);
  }
}

const sha256 = async (file) => createHash("sha256").update(await readFile(file)).digest("hex");

async function readAsked(answersFile) {
  const text = await readFile(`${answersFile}.asked`, "utf8").catch(() => "");
  return text
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

describe("application update", () => {
  let browser;
  let app;
  let feed;
  let work;
  let page;

  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(async () => {
    await page?.close();
    await app?.stop();
    await feed?.close();
    if (work) await rm(work, { recursive: true, force: true });
    app = feed = work = page = undefined;
  });
  after(async () => {
    await browser?.close();
  });

  /**
   * Starts a copy of the application with the feed and key settings and the dialog answers, and
   * opens its main page with the sidebar collapsed.
   */
  async function startWithFeed({ key, feedDocument, answers }) {
    const installed = path.join(work, "lexora");
    await copyFile(BUILT_BINARY, installed, fsConstants.COPYFILE_FICLONE);
    feed.files.set("/latest.json", Buffer.from(JSON.stringify(feedDocument)));
    const answersFile = path.join(work, "answers.jsonl");
    await writeFile(answersFile, answers.map((a) => JSON.stringify(a)).join("\n") + "\n");
    const marker = path.join(work, "relaunched.txt");
    app = await startServedApp({
      binary: installed,
      settingsText: ENGLISH,
      env: {
        LEXORA_UPDATE_URL: `${feed.base}/latest.json`,
        LEXORA_UPDATE_PUBKEY: key.setting,
        LEXORA_TEST_DIALOG_ANSWERS: answersFile,
        LEXORA_E2E_RELAUNCH_MARKER: marker,
      },
    });
    page = await browser.newPage();
    const problems = watchPage(page);
    await page.addInitScript(() => localStorage.setItem("zuvo_sidebar_collapsed", "collapsed"));
    await page.goto(app.url);
    return { page, problems, installed, answersFile, marker };
  }

  /** The update as the user starts it: the flagged sidebar toggle, then the sidebar's update button. */
  async function startUpdate(page) {
    await page.getByRole("button", { name: "Update available — open recents" }).click();
    const update = page.getByRole("button", { name: "Update Lexora AI" });
    await update.waitFor();
    // The sidebar slides open; its foot moves until it has.
    await transitionsSettled(page);
    await update.click();
  }

  test("at start, a newer version on the feed flags the sidebar toggle; an unreachable feed is only logged", async () => {
    work = await mkdtemp(path.join(tmpdir(), "lexora-e2e-update-"));
    feed = await startFeed();
    const key = minisignKeyPair();
    const entry = { url: `${feed.base}/packages/lexora`, signature: "unused" };
    const { page, problems } = await startWithFeed({
      key,
      feedDocument: { version: NEW_VERSION, notes: "", pub_date: "", platforms: { "linux-x86_64": entry, "linux-aarch64": entry } },
      answers: [],
    });
    await page.getByRole("button", { name: "Update available — open recents" }).waitFor();

    // The feed goes away: the next page load offers nothing and shows no error.
    await feed.close();
    const warned = page.waitForEvent("console", (msg) => msg.type() === "warning" && msg.text().startsWith("failed to check for updates:"));
    await page.reload();
    await warned;
    await page.getByRole("button", { name: "Toggle recents" }).waitFor();
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.deepEqual(problems, []);
  });

  test("a signed update downloads with progress, is installed, and the relaunch starts the new version", async () => {
    work = await mkdtemp(path.join(tmpdir(), "lexora-e2e-update-"));
    feed = await startFeed();
    const key = minisignKeyPair();
    const program = newVersionProgram();
    feed.files.set("/packages/lexora", program);
    feed.files.set("/packages/lexora.sig", Buffer.from(key.sign(program)));
    const entry = { url: `${feed.base}/packages/lexora` };
    const { page, problems, installed, answersFile, marker } = await startWithFeed({
      key,
      feedDocument: {
        version: NEW_VERSION,
        notes: "Faster exports",
        pub_date: "2026-12-01T10:00:00Z",
        platforms: { "linux-x86_64": entry, "linux-aarch64": entry },
      },
      answers: [true, true],
    });

    await startUpdate(page);
    const modal = page.getByRole("dialog", { name: "Updating..." });
    await modal.waitFor();
    assert.equal(await modal.getByText(`Updating Lexora AI to version ${NEW_VERSION}`).count(), 1);
    // Half of the package has arrived: the bar shows part of it.
    await page.waitForFunction(() => {
      const bar = document.querySelector('[role="progressbar"]');
      return bar && Number(bar.getAttribute("aria-valuenow")) > 0;
    });
    feed.release();

    // Installed, then relaunched: this process ends and the installed program starts in its place.
    const ended = await app.exited;
    assert.deepEqual(ended, { code: 0, signal: null }, app.output());
    assert.deepEqual(await readFile(installed), program);
    await fileAppears(marker);
    assert.equal((await readFile(marker, "utf8")).trim(), "new version started with: --serve");

    const asked = await readAsked(answersFile);
    assert.deepEqual(
      asked.map(({ window, op, args }) => ({ window, op, args })),
      [
        {
          window: "main",
          op: "ask",
          args: { message: `Do you want to update Lexora AI to version ${NEW_VERSION}?`, title: "Confirm update", kind: "info", yesButtonLabel: "Update Now", noButtonLabel: "Later" },
        },
        {
          window: "main",
          op: "ask",
          args: { message: "Do you want to relaunch now?", title: "Update Finished", kind: "info", yesButtonLabel: "Relaunch Now", noButtonLabel: "Later" },
        },
      ],
    );
    // The page's event stream breaks off when the process ends for the relaunch; nothing else.
    assert.deepEqual(problems.filter((p) => !p.includes("net::ERR_INCOMPLETE_CHUNKED_ENCODING")), []);
  });

  for (const { name, refusal, serve } of [
    {
      name: "a package changed after signing",
      refusal: "the update was refused: the update's signature does not match the downloaded file",
      serve: (key, program) => ({ body: Buffer.concat([program, Buffer.from("echo owned\n")]), signature: key.sign(program) }),
    },
    {
      name: "a package signed by another key",
      refusal: "the update was refused: the update was signed with another key than the configured update key",
      serve: (_key, program) => ({ body: program, signature: minisignKeyPair().sign(program) }),
    },
  ]) {
    test(`${name} is refused: nothing is installed and the user sees why`, async () => {
      work = await mkdtemp(path.join(tmpdir(), "lexora-e2e-update-"));
      feed = await startFeed();
      feed.release();
      const key = minisignKeyPair();
      const { body, signature } = serve(key, newVersionProgram());
      feed.files.set("/packages/lexora", body);
      const entry = { url: `${feed.base}/packages/lexora`, signature: Buffer.from(signature).toString("base64") };
      const { page, installed, answersFile, marker } = await startWithFeed({
        key,
        feedDocument: { version: NEW_VERSION, notes: "", pub_date: "", platforms: { "linux-x86_64": entry, "linux-aarch64": entry } },
        answers: [true],
      });
      const before = await sha256(installed);

      await startUpdate(page);
      const error = page.getByRole("dialog", { name: "Error" });
      await error.waitFor();
      assert.equal(await error.getByRole("textbox", { name: "Error" }).inputValue(), refusal);
      assert.equal(await page.getByRole("dialog", { name: "Updating..." }).count(), 0);

      assert.equal(await sha256(installed), before, "the running program is unchanged");
      assert.equal(await access(marker).then(() => true, () => false), false);
      assert.deepEqual((await readAsked(answersFile)).map((q) => q.args.title), ["Confirm update"]);
      // The update stays on offer: the user may try again.
      await page.keyboard.press("Escape");
      await error.waitFor({ state: "hidden" });
      await page.getByRole("button", { name: "Update Lexora AI" }).waitFor();
    });
  }
});
