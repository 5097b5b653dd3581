// The language-model parts of the transcript page in the served application, against the loopback
// language-model peer (tests/peers/llm, speaking Ollama's API here): a long transcript saved on
// disk beforehand and opened from the recents list is summarised in parts with a streamed final
// call, analysed, and questioned; the summary, the analysis and the questions land in the project
// file. A request the model holds can be cancelled from the tab.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { eventually, launchBrowser, startServedApp, transitionsSettled, watchPage } from "../harness.mjs";
import { startLlmPeer } from "../llmPeer.mjs";
import { projectStamp, readProject } from "../transcriptProjects.mjs";

/** A hearing of 240 lines (about 20 KB of text): too long for one request of a 4096-token model. */
const hearing = Array.from({ length: 240 }, (_, i) => ({
  start: i * 1000,
  stop: i * 1000 + 900,
  text: `Line ${i}: the witness describes the events of the night of the 4th in some detail.`,
  speaker: i % 3,
}));

/**
 * Writes a project as the application does (TAB-indented JSON, no trailing newline), with `extra`
 * members laid over it; answers its metadata file.
 */
async function writeProject(projectsFolder, name, extra = {}) {
  const createdAt = new Date(Date.now() - 5 * 60_000);
  const folder = path.join(projectsFolder, `${name}-${projectStamp(createdAt)}`);
  await mkdir(folder, { recursive: true });
  const record = {
    version: 1,
    name,
    sourcePath: "",
    createdAt: createdAt.toISOString(),
    language: "en-US",
    modelPath: "elevenlabs:scribe_v2",
    audioFile: "audio.wav",
    segments: hearing,
    speakerNames: { 0: "Judge Ferrer" },
    ...extra,
  };
  await writeFile(path.join(folder, "audio.wav"), "RIFF");
  const file = path.join(folder, "transcript.zuvo.json");
  await writeFile(file, JSON.stringify(record, null, "\t"));
  return file;
}

function settings(peerUrl) {
  const prompt =
    'Output only the requested content. No introductions, explanations, or commentary.\n\nWrite a concise summary of this transcript in {language} using markdown. Include:\n- A short overview paragraph\n- 3-5 key takeaways as bullet points\n- Action items as a checklist if there are any\n\n"""\n{transcript}\n"""';
  return JSON.stringify({
    "general.displayLanguage": "en-US",
    ai: {
      connection: { platform: "ollama", model: "peer-model", contextTokens: 4096, claudeApiKey: "", ollamaBaseUrl: peerUrl, openaiBaseUrl: "", openaiApiKey: "" },
      tasks: {
        summary: { enabled: true, autoOnFinish: false, preset: "summary", prompt },
        dictation: { enabled: false, preset: "punctuation", prompt: "" },
      },
    },
  });
}

describe("the AI parts of the transcript page", () => {
  let peer;
  let app;
  let browser;
  let projectFile;

  before(async () => {
    peer = await startLlmPeer();
    browser = await launchBrowser();
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });
  after(async () => {
    await browser?.close();
    await peer?.stop();
  });

  async function openHearing(extra) {
    await peer.reset();
    app = await startServedApp({ settingsText: settings(peer.ollamaBase) });
    projectFile = await writeProject(path.join(app.home, "Documents", "Zuvo"), "Long hearing", extra);
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    const recents = page.getByRole("navigation", { name: "Recents" }).getByRole("list", { name: "Recents" });
    await recents.getByRole("listitem").filter({ hasText: "Long hearing" }).getByRole("button", { name: /^Long hearing/ }).click();
    return { page, problems };
  }

  async function menuAction(page, trigger, action) {
    await page.getByRole("button", { name: trigger, exact: true }).click();
    await page.getByRole("dialog", { name: "AI Assistant" }).getByRole("button", { name: action, exact: true }).click();
  }

  test("a long transcript is summarised in parts, analysed and questioned, and all of it is saved in the project", async () => {
    const { page, problems } = await openHearing();
    // The first part's answer is held, so the progress of the map step can be seen.
    await peer.config({ reply: "Notes of request {n}.", replies: [{ hold: true }] });
    await menuAction(page, "Summarize", "Summarize");
    await page.getByText(/^Summarizing · Part 1 of \d+$/).waitFor();
    const parts = Number(/of (\d+)/.exec(await page.getByText(/^Summarizing · Part 1 of/).textContent())[1]);
    assert.ok(parts >= 3, `${parts} parts`);
    // The part shows before its request leaves; the held reply must have begun before it is released.
    await eventually(async () => (await peer.requests()).length === 1, "the first part's request");
    await peer.release();
    const summary = `Notes of request ${parts + 1}.`;
    await page.getByText(summary, { exact: true }).waitFor();

    const requests = await peer.requests();
    assert.deepEqual(
      requests.map((r) => r.stream),
      [...Array(parts).fill(false), true],
      "the parts one by one, then one streamed call",
    );
    for (const request of requests) assert.ok(Buffer.byteLength(request.prompt) <= 8192, `request ${request.n} fits the model`);
    assert.ok(requests[0].prompt.includes("[Judge Ferrer] Line 0: the witness"));
    const numbered = Array.from({ length: parts }, (_, i) => `--- Part ${i + 1} of ${parts} ---\nNotes of request ${i + 1}.`).join("\n\n");
    assert.ok(requests[parts].prompt.includes(`"""\n${numbered}\n"""`), requests[parts].prompt.slice(-600));
    assert.equal((await eventually(async () => (await readProject(projectFile)).summary, "the saved summary")), summary);

    // The hearing analysis, over the same parts; each part's findings are merged.
    await peer.reset();
    await peer.config({
      reply: JSON.stringify({
        overview: "Part {n} of the hearing.",
        questions: [{ text: "Where were you?", quote: "where were you", start: 75.5, speaker: "Judge Ferrer", confidence: "high" }],
        timeline: [{ title: "Testimony {n}", description: "The witness speaks.", quote: "the night of the 4th", start: 120 }],
      }),
    });
    await menuAction(page, "Improve summary", "Analyze hearing");
    await page.getByText("The hearing is ready to review.").waitFor();
    const questions = page.getByRole("region", { name: "Questions" });
    await page.evaluate(() => {
      window.__seeks = [];
      window.addEventListener("zuvo:player-seek", (event) => window.__seeks.push(event.detail));
    });
    await questions.getByRole("button", { name: "Listen to this moment in the original audio (00:01:15)" }).first().click();
    assert.deepEqual(await page.evaluate(() => window.__seeks), [{ seconds: 75.5 }]);
    const analysis = await eventually(async () => (await readProject(projectFile)).analysis, "the saved analysis");
    assert.match(analysis.structured.overview, /^Part 1 of the hearing\.\n\nPart 2 of the hearing\./);
    assert.equal(analysis.structured.timeline.length, (await peer.requests()).length);
    assert.deepEqual(JSON.parse(analysis.raw), analysis.structured);

    // A question: the transcript is too long to go whole, so the summary stands for it.
    await peer.reset();
    await peer.config({ reply: "The witness says **the 4th**." });
    await menuAction(page, "Improve summary", "Summary");
    const box = page.getByRole("textbox", { name: "Ask about this transcript" });
    await box.fill("Which night does the witness describe?");
    await box.press("Enter");
    const answers = page.getByRole("region", { name: "AI answers" });
    await answers.getByText("the 4th", { exact: true }).waitFor();
    assert.equal(await answers.getByText("the 4th", { exact: true }).evaluate((el) => el.tagName), "STRONG");
    const [question] = await peer.requests();
    assert.ok(question.stream);
    assert.ok(question.prompt.includes(`Transcript (summary):\n"""\n${summary}\n"""`), question.prompt);
    assert.ok(question.prompt.endsWith("Question: Which night does the witness describe?"));
    const thread = await eventually(async () => (await readProject(projectFile)).thread, "the saved thread");
    assert.deepEqual(thread, [{ question: "Which night does the witness describe?", answer: "The witness says **the 4th**." }]);
    assert.deepEqual(problems, []);
  });

  test("the participants banner stays between the header and the content on every tab until applied", async () => {
    const overview = "The witness describes the night of the 4th.";
    const { page, problems } = await openHearing({
      summary: "The hearing heard one witness.",
      analysis: { raw: JSON.stringify({ overview }), structured: { overview, questions: [], answers: [], objections: [], contradictions: [], relevantStatements: [], timeline: [] } },
    });
    await page.setViewportSize({ width: 1280, height: 720 });
    await peer.config({
      reply: JSON.stringify({
        participants: [
          { speakerId: 1, role: "prosecutor", roleLabel: "Prosecutor", label: "Prosecutor Vidal", confidence: "high" },
          { speakerId: 2, role: "witness", roleLabel: "Witness", label: "Ms. Ortiz", confidence: "medium" },
        ],
      }),
    });
    await menuAction(page, "Improve summary", "Identify participants");
    const banner = page.getByRole("region", { name: "Identified participants" });
    await banner.getByRole("button", { name: "Apply to hearing" }).waitFor();

    /** The banner lies wholly below the header's buttons and above the tab's first content. */
    const bannerBetween = async (first) => {
      await first.waitFor();
      await transitionsSettled(page);
      const [header, box, content] = await Promise.all([page.getByRole("button", { name: "Export" }).boundingBox(), banner.boundingBox(), first.boundingBox()]);
      assert.ok(box && box.y >= header.y + header.height && box.y + box.height <= content.y, JSON.stringify({ header, box, content }));
      return box;
    };
    const onTranscript = await bannerBetween(page.getByRole("heading", { name: "Long hearing" }));
    // Scrolling the transcript leaves the banner where it is.
    await page.getByText(hearing[3].text, { exact: true }).hover();
    await page.mouse.wheel(0, 4000);
    await page.getByText(hearing[3].text, { exact: true }).waitFor({ state: "detached" });
    assert.deepEqual(await banner.boundingBox(), onTranscript);

    await menuAction(page, "Improve summary", "Summary");
    await bannerBetween(page.getByText("The hearing heard one witness.", { exact: true }));
    await menuAction(page, "Improve summary", "Analysis");
    await bannerBetween(page.getByText(overview, { exact: true }));

    await banner.getByRole("button", { name: "Apply to hearing" }).click();
    await banner.waitFor({ state: "hidden" });
    const names = await eventually(async () => (await readProject(projectFile)).speakerNames?.[1] && (await readProject(projectFile)).speakerNames, "the applied names");
    assert.deepEqual(names, { 0: "Judge Ferrer", 1: "Prosecutor Vidal", 2: "Ms. Ortiz" });
    assert.deepEqual(problems, []);
  });

  test("requests that the model holds can be cancelled, and leave nothing behind", async () => {
    const { page } = await openHearing();
    await peer.config({ reply: "never", hold: true });
    await menuAction(page, "Summarize", "Summarize");
    await page.getByText(/^Summarizing · Part 1 of/).waitFor();
    await page.getByRole("status").getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "Summarize", exact: true }).waitFor();
    assert.equal(await page.getByText("Could not create summary").count(), 0);
    assert.equal((await readProject(projectFile)).summary, undefined);

    // A question streams its answer: the peer sees the connection dropped.
    await peer.reset();
    await peer.config({ reply: "never", hold: true });
    const box = page.getByRole("textbox", { name: "Ask about this transcript" });
    await box.fill("Anything?");
    await box.press("Enter");
    await page.getByRole("region", { name: "AI answers" }).getByText("Anything?").waitFor();
    // Cancelled only once the question is on its way: a cancel before it is sent leaves the peer nothing to see.
    await eventually(async () => (await peer.requests()).length === 1, "the question's request");
    await page.getByRole("form", { name: "Ask about this transcript" }).getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("region", { name: "AI answers" }).waitFor({ state: "detached" });
    const [request] = await eventually(async () => {
      const requests = await peer.requests();
      return requests.length === 1 && requests[0].aborted && requests;
    }, "the question's request to be dropped");
    assert.equal(request.stream, true);
    assert.equal((await readProject(projectFile)).thread, undefined);
    assert.equal(await page.getByText("Could not get an answer").count(), 0);
  });

  test("a saved analysis with times no recording can hold shows every finding, with time buttons only for usable times", async () => {
    const structured = {
      overview: "A hearing with odd times.",
      questions: [
        { text: "Far beyond any recording", quote: "far", start: 1e307 },
        { text: "At half a minute", quote: "half", start: 30 },
      ],
      answers: [],
      objections: [],
      contradictions: [{ description: "Two odd times", first: { quote: "first", start: 1e300 }, second: { quote: "second", start: 1e307 } }],
      relevantStatements: [],
      timeline: [{ title: "Beyond", description: "Never happened at this time.", quote: "", start: 1e307 }],
    };
    const { page, problems } = await openHearing({ analysis: { raw: JSON.stringify(structured, null, 2), structured } });
    await menuAction(page, "Summarize", "Analysis");
    for (const text of ["Far beyond any recording", "At half a minute", "Two odd times", "Never happened at this time."]) {
      await page.getByText(text, { exact: true }).waitFor();
    }
    const times = page.getByRole("button", { name: /^Listen to this moment in the original audio/ });
    assert.deepEqual(await times.allTextContents(), ["00:00:30"]);
    assert.equal(await page.getByText("A bug happened!").count(), 0);
    assert.deepEqual(problems, []);
  });
});
