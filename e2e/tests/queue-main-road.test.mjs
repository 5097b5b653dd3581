// The main roads of the transcription queue in the served application against the loopback cloud
// service: picked files, a cancelled job, a failure that stops the batch, a recording and a
// downloaded link, each ending in transcript projects on disk that hold the service's text.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { isDeepStrictEqual, promisify } from "node:util";
import { after, afterEach, before, describe, test } from "node:test";
import { dropFiles, eventually, holdCommand, installYtdlp, launchBrowser, startServedApp, watchPage } from "../harness.mjs";
import { startLlmPeer } from "../llmPeer.mjs";
import { HEARING_LINES, HEARING_TRANSCRIPT, startCloudPeer, startPeer } from "../peers.mjs";

const run = promisify(execFile);

async function makeAudio(file, seconds = 2) {
  await run("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`, "-y", file]);
}

/** The saved projects of a projects folder: {folder, project} for every project folder. */
async function readProjects(projectsFolder) {
  const projects = [];
  for (const folder of await readdir(projectsFolder)) {
    const metadata = path.join(projectsFolder, folder, "transcript.zuvo.json");
    projects.push({ folder, project: JSON.parse(await readFile(metadata, "utf8")) });
  }
  return projects.sort((a, b) => a.project.name.localeCompare(b.project.name));
}

/** The language-model settings of a summary through the loopback peer speaking Ollama's API. */
function summaryOnOllama(base) {
  return {
    connection: { platform: "ollama", model: "peer-model", contextTokens: 4096, claudeApiKey: "", ollamaBaseUrl: base, openaiBaseUrl: "", openaiApiKey: "" },
    tasks: {
      summary: { enabled: true, autoOnFinish: false, preset: "summary", prompt: "Summarise this hearing:\n{transcript}" },
      dictation: { enabled: false, preset: "punctuation", prompt: "" },
    },
  };
}

const texts = (project) => project.segments.map((segment) => segment.text);

/** Counts the page's "zuvo:transcripts-changed" notices (each follows a finished project write). */
async function countProjectWrites(page) {
  await page.evaluate(() => {
    window.projectWrites = 0;
    window.addEventListener("zuvo:transcripts-changed", () => window.projectWrites++);
  });
  return (count) => page.waitForFunction((n) => window.projectWrites >= n, count);
}

const queueList = (page) => page.getByRole("complementary", { name: /^Files · / });
/** A job's row in the queue list, found by the job's name. */
const queueRow = (page, name) => queueList(page).getByRole("listitem").filter({ has: page.getByRole("button", { name, exact: true }) });
/** The header's single Export button, once the job has lines. */
const exportReady = (page) => page.getByRole("button", { name: "Export", exact: true }).and(page.locator(":enabled"));

describe("the transcription queue's main roads", () => {
  let browser;
  let cloud;
  let app;
  let scratch;
  let projects;
  let problems = [];

  before(async () => {
    browser = await launchBrowser();
    cloud = await startCloudPeer();
  });
  afterEach(async (t) => {
    if (problems.length > 0) t.diagnostic(problems.join("\n"));
    await app?.stop();
    app = undefined;
    if (scratch) await rm(scratch, { recursive: true, force: true });
    scratch = undefined;
    await fetch(`${cloud.base}/_peer/reset`, { method: "POST", body: "{}" });
  });
  after(async () => {
    await browser?.close();
    await cloud?.stop();
  });

  /** A served application pointed at the cloud peer, with its own projects folder. */
  async function start({ settings = {}, env = {} } = {}) {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-queue-"));
    projects = path.join(scratch, "projects");
    await mkdir(projects);
    await cloud.config({ transcript: HEARING_TRANSCRIPT });
    app = await startServedApp({
      settingsText: JSON.stringify({
        "general.displayLanguage": "en-US",
        "transcription.projectsPath": projects,
        "transcription.soundOnFinish": false,
        ...settings,
      }),
      env: { CLOUD_API_BASE: cloud.apiBase, LEXORA_CLOUD_KEY: "", ...env },
    });
    const page = await browser.newPage();
    problems = watchPage(page);
    await page.goto(app.url);
    await page.getByRole("button", { name: "Settings", exact: true }).waitFor();
    return page;
  }

  test("two picked files are sent after one consent, show their stages and end as two projects", async () => {
    // The first file stays in processing until the test has seen the queue's stages.
    await cloud.config({ status_sequence: [{ status: "processing", progress: 30 }] });
    const answers = path.join(await mkdtemp(path.join(tmpdir(), "lexora-e2e-answers-")), "dialog-answers");
    const picked = [path.join(path.dirname(answers), "hearing a.wav"), path.join(path.dirname(answers), "hearing b.wav")];
    for (const file of picked) await makeAudio(file);
    await writeFile(answers, `${JSON.stringify(picked)}\n`);
    try {
      const page = await start({ env: { LEXORA_TEST_DIALOG_ANSWERS: answers } });
      const projectWrites = await countProjectWrites(page);

      await page.getByRole("button", { name: /Drop audio, video or a folder here/ }).click();
      const consent = page.getByRole("dialog", { name: "These 2 files will be sent to the cloud" });
      await consent.getByRole("button", { name: "Send and transcribe" }).click();

      await queueList(page).getByRole("heading", { name: "Files · 0 of 2" }).waitFor();
      await queueRow(page, "File-hearing a").getByText(/^Transcribing \d+%$/).waitFor();
      await page.getByRole("progressbar", { name: "File-hearing a" }).waitFor();
      await queueRow(page, "File-hearing b").getByText("Queued", { exact: true }).waitFor();
      await page.getByRole("button", { name: "Cancel", exact: true }).first().waitFor();

      await cloud.config({ status_sequence: [{ status: "completed" }] });
      await queueRow(page, "File-hearing a").getByText(/^Transcribed successfully in \d+ seconds\.$/).waitFor();
      await queueRow(page, "File-hearing b").getByText(/^Transcribed successfully in \d+ seconds\.$/).waitFor();
      await page.getByRole("region", { name: /^Batch finished · 2 files in \d+ min$/ }).getByText("2 files transcribed").waitFor();
      await queueList(page).getByRole("heading", { name: "Files · 2" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Cancel", exact: true }).count(), 0, "nothing runs any more");

      await projectWrites(2);
      const saved = await readProjects(projects);
      assert.deepEqual(saved.map(({ project }) => project.name), ["File-hearing a", "File-hearing b"]);
      for (const { project } of saved) assert.deepEqual(texts(project), HEARING_LINES);
    } finally {
      await rm(path.dirname(answers), { recursive: true, force: true });
    }
  });

  test("a job cancelled from its row ends cancelled while the next one is transcribed", async () => {
    // The first job stays in processing until it is cancelled.
    await cloud.config({ status_sequence: [{ status: "processing", progress: 10 }] });
    const page = await start({ settings: { "cloud.consentRemembered": true } });
    const projectWrites = await countProjectWrites(page);
    const files = [path.join(scratch, "first.wav"), path.join(scratch, "second.wav")];
    for (const file of files) await makeAudio(file);

    await dropFiles(page, files);
    const first = queueRow(page, "File-first");
    await first.getByText(/^Transcribing \d+%$/).waitFor();
    await first.hover();
    await first.getByRole("button", { name: "Cancel" }).click();
    await first.getByText("Cancel", { exact: true }).waitFor();

    await cloud.config({ status_sequence: [{ status: "completed" }] });
    await queueRow(page, "File-second").getByText(/^Transcribed successfully in \d+ seconds\.$/).waitFor();
    await projectWrites(1);
    const saved = await readProjects(projects);
    assert.deepEqual(saved.map(({ project }) => project.name), ["File-second"]);
    assert.deepEqual(texts(saved[0].project), HEARING_LINES);
    const jobs = Object.values(await cloud.jobs());
    assert.equal(jobs.length, 2);
    assert.ok(jobs.every((job) => job.deleted), "the cancelled job was removed from the service too");
    const downloads = (await cloud.requests()).filter((request) => request.endpoint === "result");
    assert.equal(downloads.length, 1, "only the second job's transcript was fetched");
  });

  test("an unavailable service stops the batch and every file says so in plain words", async () => {
    await cloud.faults([{ endpoint: "create", index: "all", status: 503, body: JSON.stringify({ error: "maintenance window" }) }]);
    const page = await start({ settings: { "cloud.consentRemembered": true } });
    const files = [path.join(scratch, "one.wav"), path.join(scratch, "two.wav"), path.join(scratch, "three.wav")];
    for (const file of files) await makeAudio(file);

    await dropFiles(page, files);
    for (const name of ["File-one", "File-two", "File-three"]) {
      await queueRow(page, name).getByText("The transcription service is temporarily unavailable").waitFor();
    }
    assert.equal(await queueList(page).getByText(/maintenance|cloud_unavailable/).count(), 0, "the technical message stays out of the list");
    await queueList(page).getByRole("heading", { name: "Files · 3" }).waitFor();
    const creates = (await cloud.requests()).filter((request) => request.endpoint === "create");
    assert.equal(creates.length, 1, "the waiting files were not sent");
    assert.deepEqual(await readdir(projects), []);
  });

  test("a recording from the record panel is transcribed into its project", async () => {
    const page = await start({ settings: { "cloud.consentRemembered": true, "recording.autoTranscribeAfterRecording": true } });
    const projectWrites = await countProjectWrites(page);
    const microphone = await page.evaluate(async () => {
      const bridge = window.__LEXORA_BRIDGE__;
      window.recordLevels = 0;
      bridge.listen("record_level", () => window.recordLevels++);
      await bridge.eventsReady();
      const devices = await bridge.invoke("get_audio_devices");
      return devices.find((device) => device.isInput && device.isDefault)?.name;
    });
    assert.ok(microphone, "a default capture device");

    await page.getByRole("button", { name: "Record", exact: true }).click();
    await page.getByLabel("Microphone").selectOption({ label: microphone });
    await page.getByRole("button", { name: "Record and transcribe" }).click();
    // Ten level events (at most one per 100 ms) make about a second of audio.
    await page.waitForFunction(() => window.recordLevels >= 10);
    await page.getByRole("button", { name: "Stop recording" }).click();

    // The saved recording is transcribed: its lines make it exportable, and its project holds them.
    await exportReady(page).waitFor();
    await projectWrites(2);
    const saved = await readProjects(projects);
    assert.equal(saved.length, 1);
    assert.match(saved[0].project.name, /^Record-\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}$/);
    assert.deepEqual(texts(saved[0].project), HEARING_LINES);
  });

  /** A three-second recording "hearing.mp3" served by the file peer while `use(base)` runs. */
  async function withServedRecording(use) {
    const served = await mkdtemp(path.join(tmpdir(), "lexora-e2e-served-"));
    await makeAudio(path.join(served, "hearing.mp3"), 3);
    const files = await startPeer("peer_files", ["--root", served]);
    try {
      await use(files.base);
    } finally {
      await files.stop();
      await rm(served, { recursive: true, force: true });
    }
  }

  /** A served application whose link panel runs the real yt-dlp. */
  async function startWithYtdlp() {
    const page = await start({ settings: { "cloud.consentRemembered": true, "tools.checkYtDlpUpdates": false } });
    const projectWrites = await countProjectWrites(page);
    await installYtdlp(page);
    await page.getByRole("button", { name: "From link", exact: true }).click();
    return { page, projectWrites };
  }

  /** Downloads `address` from the link panel; its transcript becomes the one project. */
  async function linkBecomesProject(page, projectWrites, address) {
    await page.getByRole("textbox", { name: "Paste a video or audio link" }).fill(address);
    await page.getByRole("button", { name: "Transcribe", exact: true }).click();
    await exportReady(page).waitFor();
    await projectWrites(1);
    const saved = await readProjects(projects);
    assert.equal(saved.length, 1);
    assert.match(saved[0].project.name, /^Url-/);
    assert.deepEqual(texts(saved[0].project), HEARING_LINES);
  }

  test("a link downloaded with yt-dlp from the file server is transcribed into its project", async () => {
    await withServedRecording(async (base) => {
      const { page, projectWrites } = await startWithYtdlp();
      await linkBecomesProject(page, projectWrites, `${base}/files/hearing.mp3`);
    });
  });

  test("every piece typed is a link: yt-dlp's own error names those it cannot fetch, an address without its scheme is transcribed", async () => {
    await withServedRecording(async (base) => {
      const { page, projectWrites } = await startWithYtdlp();
      // A bare word and what looks like an option of yt-dlp: both reach yt-dlp as addresses, and its
      // own error says why it cannot fetch them (an option would have printed its version and ended well).
      await page.getByRole("textbox", { name: "Paste a video or audio link" }).fill("vista --version");
      const transcribe = page.getByRole("button", { name: /^Transcribe/ });
      assert.equal(await transcribe.textContent(), "Transcribe2", "two links are pending");
      await transcribe.click();
      const dialog = page.getByRole("dialog", { name: "Error" });
      const log = await dialog.getByRole("textbox", { name: "Error" }).inputValue();
      assert.match(log, /^vista\nFailed to download audio: .*'vista' is not a valid URL/m, log);
      assert.match(log, /^--version\nFailed to download audio: .*'--version' is not a valid URL/m, log);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });

      // An address typed without "http://" is left to yt-dlp, which fetches it.
      await page.getByRole("button", { name: "From link", exact: true }).click();
      await linkBecomesProject(page, projectWrites, `${base.replace(/^http:\/\//, "")}/files/hearing.mp3`);
    });
  });

  test("edits made while a new project's media is still being copied all reach the project", async () => {
    const llm = await startLlmPeer({ reply: "Resumen de la vista." });
    try {
      const page = await start({ settings: { "cloud.consentRemembered": true, ai: summaryOnOllama(llm.ollamaBase) }, env: llm.env });
      // The media copy of the new project is answered only when the test lets it, as a copy of a
      // large video keeps the project from existing for a while.
      const copy = await holdCommand(page, "plugin:fs|copy_file");
      const media = path.join(scratch, "slow hearing.wav");
      await makeAudio(media);
      await dropFiles(page, [media]);
      await copy.started;

      // The transcript is shown while its project is being created: a line, a speaker, the name and a summary change.
      await page.getByText(HEARING_LINES[0], { exact: true }).click();
      const editor = page.getByRole("textbox", { name: "Edit line" });
      await editor.fill("Se abre la sesión pública.");
      await editor.press("Enter");
      await editor.press("Escape");
      await page.getByRole("button", { name: "Speaker 1", exact: true }).click();
      await page.getByRole("textbox", { name: "Rename speaker" }).fill("Jueza Ortega");
      await page.getByRole("textbox", { name: "Rename speaker" }).press("Enter");
      await page.getByRole("button", { name: "Jueza Ortega", exact: true }).waitFor();
      await page.getByRole("heading", { name: "File-slow hearing", exact: true }).getByRole("button").click();
      await page.getByRole("textbox", { name: "Transcript name" }).fill("Vista lenta");
      await page.getByRole("textbox", { name: "Transcript name" }).press("Enter");
      await page.getByRole("button", { name: "Summarize", exact: true }).click();
      await page.getByRole("dialog", { name: "AI Assistant" }).getByRole("button", { name: "Summarize", exact: true }).click();
      await page.getByText("Resumen de la vista.", { exact: true }).waitFor();
      const [creating] = await readdir(projects);
      assert.deepEqual(await readdir(path.join(projects, creating)), [], "the project has no metadata before its media copy");

      copy.release();
      const expected = {
        name: "Vista lenta",
        texts: ["Se abre la sesión pública.", HEARING_LINES[1]],
        speakerNames: { 0: "Jueza Ortega" },
        summary: "Resumen de la vista.",
      };
      // The project as it stands once it holds every edit, or as it stands when waiting gives up.
      let saved = null;
      let folder = "";
      await eventually(async () => {
        const [entry] = await readProjects(projects);
        const { project } = entry;
        folder = entry.folder;
        saved = { name: project.name, texts: texts(project), speakerNames: project.speakerNames, summary: project.summary };
        return isDeepStrictEqual(saved, expected);
      }, "the project with every edit").catch(() => {});
      assert.deepEqual(saved, expected);
      assert.match(folder, /^Vista lenta-\d{8}-\d{6}$/);
      assert.deepEqual(problems, []);
    } finally {
      await llm.stop();
    }
  });
});
