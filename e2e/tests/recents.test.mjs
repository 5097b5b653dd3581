// The recents sidebar of the served application over a real projects folder: projects written on
// disk beforehand are listed newest first (a legacy flat file among them) and open as the
// selected job; renaming from the list renames the folder on disk; deleting asks first (scripted
// answers) and removes that project alone. The sidebar's handle resizes it and remembers the width.
// Re-transcribing a recent (through the loopback cloud peer) shows the job in progress and saves a
// new project beside the old one.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { access, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, beforeEach, describe, test } from "node:test";
import { eventually, holdToasts, launchBrowser, startServedApp, watchPage } from "../harness.mjs";
import { startCloudPeer } from "../peers.mjs";
import { projectStamp } from "../transcriptProjects.mjs";


/** A metadata file as the application writes it: TAB-indented JSON, no trailing newline. */
function metadata(name, createdAt, extra = {}) {
  const record = {
    version: 1,
    name,
    sourcePath: "",
    createdAt: createdAt.toISOString(),
    language: "en-US",
    modelPath: "elevenlabs:scribe_v2",
    segments: [{ start: 0, stop: 420, text: `${name}: the court is in session.`, speaker: 0 }],
    ...extra,
  };
  return JSON.stringify(record, null, "\t");
}

async function writeProject(root, name, minutesAgo, now = Date.now()) {
  const createdAt = new Date(now - minutesAgo * 60_000);
  const folder = `${name}-${projectStamp(createdAt)}`;
  await mkdir(path.join(root, folder), { recursive: true });
  await writeFile(path.join(root, folder, "transcript.zuvo.json"), metadata(name, createdAt, { audioFile: "audio.wav" }));
  await writeFile(path.join(root, folder, "audio.wav"), "RIFF");
  return folder;
}

const exists = (file) => access(file).then(() => true, () => false);

// One browser for the whole file: a launch costs about as much as a short test, and every start of
// the application serves at an address of its own, so no page of one start sees another's.
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe("recents sidebar", () => {
  let app;
  let scratch;
  let answers;
  let root;
  let folders;
  /** The time the projects' ages count from. */
  let writtenAt;

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-recents-"));
    answers = path.join(scratch, "dialog-answers");
    await writeFile(answers, "");
    app = await startServedApp({
      settingsText: JSON.stringify({ "general.displayLanguage": "en-US" }),
      env: { LEXORA_TEST_DIALOG_ANSWERS: answers },
    });
    // The default projects folder: "Zuvo" in the documents folder of the (isolated) home.
    root = path.join(app.home, "Documents", "Zuvo");
  });

  beforeEach(async () => {
    await rm(root, { recursive: true, force: true });
    await mkdir(root, { recursive: true });
    writtenAt = Date.now();
    folders = {
      appeal: await writeProject(root, "Appeal hearing", 120, writtenAt),
      deposition: await writeProject(root, "Deposition", 10, writtenAt),
      mediation: await writeProject(root, "Mediation", 3 * 24 * 60, writtenAt),
    };
    // A transcript of an older version: one flat file with a stamp in its name.
    await writeFile(path.join(root, "Old notes-20240105-093000.zuvo.json"), metadata("Old notes", new Date("2024-01-05T09:30:00Z")));
    // Other files in the projects folder are not transcripts.
    await writeFile(path.join(root, "Deposition.docx"), "exported");
  });

  after(async () => {
    for (const page of browser?.pages() ?? []) await page.close();
    await app?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  /** Opens the page; `clockAt`, when given, is the time the page's clock shows, held there. */
  async function openPage({ clockAt } = {}) {
    const page = await browser.newPage();
    const problems = watchPage(page);
    if (clockAt !== undefined) await page.clock.setFixedTime(clockAt);
    await page.goto(app.url);
    const recents = page.getByRole("navigation", { name: "Recents" }).getByRole("list", { name: "Recents" });
    await recents.getByRole("listitem").first().waitFor();
    const row = (name) => recents.getByRole("listitem").filter({ hasText: name });
    const chooseAction = async (name, action) => {
      await row(name).hover();
      await row(name).getByRole("button", { name: "Transcript actions" }).click();
      await page.getByRole("menuitem", { name: action }).click();
    };
    return { page, problems, recents, row, chooseAction };
  }

  test("projects on disk are listed newest first and one opens as the selected job", async () => {
    // The page's clock stands at the time the ages count from, so they read the same however long
    // the machine takes to show them.
    const { page, problems, recents, row } = await openPage({ clockAt: writtenAt });
    const rows = await recents.getByRole("listitem").allTextContents();
    const expected = ["Deposition", "Appeal hearing", "Mediation", "Old notes"];
    assert.equal(rows.length, expected.length, rows.join(" | "));
    expected.forEach((name, i) => assert.ok(rows[i].startsWith(name), `row ${i}: ${rows[i]}`));
    assert.match(await row("Deposition").textContent(), /10m ago$/);
    assert.match(await row("Appeal hearing").textContent(), /2h ago$/);
    assert.match(await row("Mediation").textContent(), /3d ago$/);

    const open = row("Deposition").getByRole("button", { name: /^Deposition/ });
    await open.click();
    // The home screen gives way to the transcript page, and the opened project is the selected job.
    await page.getByRole("button", { name: /Drop audio, video or a folder here/ }).waitFor({ state: "detached" });
    await page.waitForFunction(() => document.querySelector("[aria-current='true']")?.textContent?.startsWith("Deposition"));
    assert.equal(await open.getAttribute("aria-current"), "true");
    assert.equal(await page.getByRole("heading", { name: "In progress" }).count(), 0, "an opened project is not in progress");

    // The legacy flat file opens too.
    await row("Old notes").getByRole("button", { name: /^Old notes/ }).click();
    await page.waitForFunction(() => document.querySelector("[aria-current='true']")?.textContent?.startsWith("Old notes"));
    assert.deepEqual(problems, []);
  });

  test("a damaged project says in a toast why it cannot be opened, and the page stays where it was", async () => {
    const damaged = await writeProject(root, "Damaged hearing", 30);
    await writeFile(path.join(root, damaged, "transcript.zuvo.json"), '{\n\t"version": 1,\n\t"name": "Damaged hearing",\n\t"segm');
    const { page, problems, row } = await openPage();
    // The toast is read in two steps: held, it stays for both.
    await holdToasts(page);
    await row("Damaged hearing").getByRole("button", { name: /^Damaged hearing/ }).click();
    const toast = page.getByRole("region", { name: /^Notifications/ }).getByRole("listitem").filter({ hasText: "Could not open “Damaged hearing”" });
    await toast.waitFor();
    assert.match(await toast.textContent(), /The project file is damaged: it is not valid JSON\./);
    // Nothing opened: the home screen is still there and no row is current.
    assert.equal(await page.getByRole("button", { name: /Drop audio, video or a folder here/ }).count(), 1);
    assert.equal(await page.locator("[aria-current='true']").count(), 0);
    // A sound project still opens afterwards.
    await row("Deposition").getByRole("button", { name: /^Deposition/ }).click();
    await page.waitForFunction(() => document.querySelector("[aria-current='true']")?.textContent?.startsWith("Deposition"));
    assert.deepEqual(problems, []);
  });

  test("renaming from the recents renames the project's folder on disk", async () => {
    const { page, problems, row, chooseAction } = await openPage();
    await chooseAction("Appeal hearing", "Rename");
    const field = page.getByRole("textbox", { name: "Transcript name" });
    assert.equal(await field.inputValue(), "Appeal hearing");
    await field.fill("Cross-examination");
    await field.press("Enter");
    await row("Cross-examination").waitFor();

    const renamed = folders.appeal.replace("Appeal hearing", "Cross-examination");
    // The folder moves first, then its metadata file is rewritten with the new name.
    const storedName = () =>
      readFile(path.join(root, renamed, "transcript.zuvo.json"), "utf8").then((text) => JSON.parse(text).name, () => null);
    await eventually(async () => (await storedName()) === "Cross-examination", "the renamed project");
    assert.equal(await exists(path.join(root, folders.appeal)), false);
    assert.equal(await exists(path.join(root, renamed, "audio.wav")), true, "the media copy moved with its folder");
    assert.deepEqual(problems, []);
  });

  test("deleting from the recents asks first and removes that project alone", async () => {
    const { page, problems, row, chooseAction } = await openPage();
    const everythingElse = async () => (await readdir(root)).filter((name) => name !== folders.deposition).sort();
    const before = await everythingElse();

    // The first question is answered no, the second yes.
    await writeFile(answers, "false\ntrue\n");
    await rm(`${answers}.asked`, { force: true });
    await chooseAction("Deposition", "Delete");
    await eventually(async () => (await readFile(answers, "utf8")).trim() === "true", "the first answer to be taken");
    assert.equal(await exists(path.join(root, folders.deposition, "transcript.zuvo.json")), true, "no keeps the project");

    await chooseAction("Deposition", "Delete");
    await row("Deposition").waitFor({ state: "detached" });
    await eventually(async () => !(await readdir(root)).includes(folders.deposition), "the project folder to go");
    assert.deepEqual(await everythingElse(), before, "nothing else was removed");

    const asked = (await readFile(`${answers}.asked`, "utf8")).trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(
      asked.map(({ op, args }) => ({ op, ...args })),
      Array(2).fill({
        op: "ask",
        message: "Delete “Deposition”? The transcript and its copy of the audio will be removed.",
        title: "Delete transcript",
        kind: "warning",
      }),
    );
    await page.getByRole("button", { name: /^Appeal hearing/ }).waitFor();
    assert.deepEqual(problems, []);
  });

  test("the handle resizes the sidebar, remembers the width, and collapses it near the window's edge", async () => {
    const { page, problems } = await openPage();
    const sidebar = page.getByRole("navigation", { name: "Recents" });
    const handle = page.getByRole("separator", { name: "Resize sidebar" });
    const box = await handle.boundingBox();
    const y = box.y + box.height / 2;
    const x = box.x + box.width / 2;
    // The frame animates the sidebar's width: wait until the handle is where the pointer will press.
    const handleAt = (px) =>
      page.waitForFunction(([hx, hy]) => document.elementFromPoint(hx, hy)?.getAttribute("role") === "separator", [px, y]);

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 40, y, { steps: 4 });
    await page.mouse.move(x + 60, y, { steps: 2 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => localStorage.getItem("zuvo_sidebar_width")), "348");
    assert.equal(Math.round((await sidebar.boundingBox()).width), 348);

    // Far beyond the largest width: clamped to 380.
    await handleAt(x + 60);
    await page.mouse.move(x + 60, y);
    await page.mouse.down();
    await page.mouse.move(x + 400, y, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => localStorage.getItem("zuvo_sidebar_width")), "380");

    // Dragged next to the window's left edge: collapses, and the stored width stays.
    await handleAt(x + 92);
    await page.mouse.move(x + 92, y);
    await page.mouse.down();
    await page.mouse.move(40, y, { steps: 6 });
    await page.mouse.up();
    await sidebar.waitFor({ state: "hidden" });
    assert.equal(await page.evaluate(() => localStorage.getItem("zuvo_sidebar_collapsed")), "collapsed");
    assert.equal(await page.evaluate(() => localStorage.getItem("zuvo_sidebar_width")), "380");

    await page.getByRole("button", { name: "Toggle recents" }).click();
    await sidebar.waitFor();

    // A double click returns to the default width.
    await handleAt(x + 92);
    await page.mouse.dblclick(x + 92, y);
    assert.equal(await page.evaluate(() => localStorage.getItem("zuvo_sidebar_width")), "288");
    assert.deepEqual(problems, []);
  });
});

describe("re-transcribing a recent", () => {
  let peer;
  let app;
  let scratch;

  before(async () => {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-retranscribe-"));
    peer = await startCloudPeer();
    app = await startServedApp({
      settingsText: JSON.stringify({ "general.displayLanguage": "en-US" }),
      env: { CLOUD_API_BASE: `${peer.base}/api/`, LEXORA_CLOUD_KEY: "" },
    });
  });

  after(async () => {
    for (const page of browser?.pages() ?? []) await page.close();
    await app?.stop();
    await peer?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  test("queues the source under the recent's name and saves a new project beside the old one", async () => {
    const source = path.join(scratch, "hearing.wav");
    await promisify(execFile)("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-y", source]);
    const root = path.join(app.home, "Documents", "Zuvo");
    const createdAt = new Date(Date.now() - 60 * 60_000);
    const old = path.join(root, `Appeal hearing-${projectStamp(createdAt)}`);
    await mkdir(old, { recursive: true });
    const oldText = metadata("Appeal hearing", createdAt, { sourcePath: source });
    await writeFile(path.join(old, "transcript.zuvo.json"), oldText);
    // The service keeps the job processing until the test lets it finish.
    await peer.config({ status_sequence: [{ status: "processing", progress: 10 }] });

    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    const sidebar = page.getByRole("navigation", { name: "Recents" });
    const recents = sidebar.getByRole("list", { name: "Recents" });
    const row = recents.getByRole("listitem").filter({ hasText: "Appeal hearing" });
    await row.hover();
    await row.getByRole("button", { name: "Transcript actions" }).click();
    await page.getByRole("menuitem", { name: "Re-transcribe" }).click();
    const dialog = page.getByRole("dialog", { name: "Re-transcribe" });
    await dialog.getByRole("button", { name: "Re-transcribe" }).click();
    const consent = page.getByRole("dialog", { name: "This audio will be sent to the cloud" });
    await consent.getByRole("button", { name: "Send and transcribe" }).click();

    const running = sidebar.getByRole("list", { name: "In progress" }).getByRole("button", { name: /^Appeal hearing/ });
    await running.waitFor();
    assert.equal(await running.getAttribute("aria-current"), "true", "the only job is the selected one");
    assert.equal(await row.getByRole("button", { name: /^Appeal hearing/ }).isDisabled(), true, "recents do not open while the queue runs");

    await peer.config({ status_sequence: [{ status: "completed" }] });
    await running.waitFor({ state: "detached" });
    await recents.getByRole("listitem").nth(1).waitFor();
    const names = await recents.getByRole("listitem").allTextContents();
    assert.ok(names.every((name) => name.startsWith("Appeal hearing")), names.join(" | "));

    const folders = (await readdir(root)).sort();
    assert.equal(folders.length, 2, folders.join(", "));
    const added = folders.find((name) => path.join(root, name) !== old);
    assert.match(added, /^Appeal hearing(-2)?-\d{8}-\d{6}$/);
    const record = JSON.parse(await readFile(path.join(root, added, "transcript.zuvo.json"), "utf8"));
    assert.equal(record.name, "Appeal hearing");
    assert.equal(record.sourcePath, source);
    assert.ok(record.segments.length > 0);
    assert.equal(await exists(path.join(root, added, "audio.wav")), true, "a copy of the media");
    assert.equal(await readFile(path.join(old, "transcript.zuvo.json"), "utf8"), oldText, "the old project is not changed");
    assert.deepEqual(problems, []);
  });
});
