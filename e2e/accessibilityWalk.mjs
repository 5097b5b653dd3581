// The accessibility walk of the served page: axe-core on every screen, dialog, pop-over and menu,
// in the light and the dark theme and in English and Spanish, with no serious or critical finding.
// The walk comes in parts that each start from the home screen of an application of their own, so
// that the files tests/accessibility-*.test.mjs run side by side; together they visit every state.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { accessibilityFindings, findingsInBothThemes } from "./axe.mjs";
import { dropFiles, holdCommand, holdToasts, installYtdlp, launchBrowser, startServedApp, transitionsSettled, watchPage } from "./harness.mjs";
import { unreachableModelSettings } from "./llmPeer.mjs";
import { writeProject } from "./transcriptProjects.mjs";

/** The names the walk looks for, as each display language shows them. */
const NAMES = {
  "en-US": {
    language: "Language",
    record: "Record",
    fromLink: "From link",
    fromFile: "File",
    recents: "Recents",
    actionsOf: (name) => `Transcript actions, ${name}`,
    reTranscribe: "Re-transcribe",
    displayLanguage: "Display language",
    changeShortcut: "Change shortcut",
    viewOptions: "View options",
    searchTranscript: "Search transcript",
    exportButton: "Export",
    copy: "Copy",
    plainText: "Plain text",
    aiMenu: "Improve summary",
    fineTune: "Fine-tune summary…",
    summaryTab: "Summary",
    analysisTab: "Analysis",
    speaker: "Speaker 1",
    accept: "Send and transcribe",
    pasteLink: "Paste a video or audio link",
    transcribe: "Transcribe",
  },
  "es-ES": {
    language: "Idioma",
    record: "Grabar",
    fromLink: "Desde enlace",
    fromFile: "Archivo",
    recents: "Recientes",
    actionsOf: (name) => `Acciones de la transcripción, ${name}`,
    reTranscribe: "Volver a transcribir",
    displayLanguage: "Idioma de la interfaz",
    changeShortcut: "Cambiar atajo",
    viewOptions: "Opciones de vista",
    searchTranscript: "Buscar en la transcripción",
    exportButton: "Exportar",
    copy: "Copiar",
    plainText: "Texto sin formato",
    aiMenu: "Mejorar resumen",
    fineTune: "Ajustar resumen…",
    summaryTab: "Resumen",
    analysisTab: "Análisis",
    speaker: "Hablante 1",
    accept: "Enviar y transcribir",
    pasteLink: "Pega un enlace de vídeo o audio",
    transcribe: "Transcribir",
  },
};

const HEARING = "Ortiz hearing";
const MEMO = "Dictated memo";

const segments = [
  { start: 0, stop: 250, text: "Good morning, this hearing is now in session.", speaker: 0 },
  { start: 300, stop: 580, text: "Thank you, your honour.", speaker: 1 },
  { start: 600, stop: 900, text: "Please state your name for the record.", speaker: 2 },
  { start: 950, stop: 1200, text: "Maria Ortiz.", speaker: 2 },
  { start: 1250, stop: 1500, text: "I was not at the courthouse that morning.", speaker: 2 },
];

const source = (quote, start) => ({ quote, start, end: start + 2, speaker: "Speaker 3" });
const analysis = {
  overview: "A short opening of the hearing with the identification of the witness.",
  questions: [{ text: "The court asks for the witness's name.", ...source("Please state your name", 6), confidence: "high" }],
  answers: [{ text: "The witness gives her name.", ...source("Maria Ortiz", 9.5), confidence: "medium" }],
  objections: [],
  contradictions: [
    { description: "Where the witness was that morning.", first: source("I was not at the courthouse", 12.5), second: source("Maria Ortiz", 9.5), confidence: "low" },
  ],
  relevantStatements: [{ label: "denial", text: "The witness denies being at the courthouse.", ...source("I was not at the courthouse", 12.5), confidence: "high" }],
  timeline: [{ title: "Opening", description: "The hearing is opened.", ...source("this hearing is now in session", 0) }],
};

/** Eleven recents: nine plain ones, the hearing (audio, speakers, summary, analysis) and a memo not transcribed yet. */
async function writeProjects(folder) {
  const now = Date.now();
  for (let i = 1; i <= 9; i++) {
    await writeProject(folder, { name: `Vista oral ${i}`, segments: segments.slice(0, 2), createdAt: new Date(now - i * 3_600_000) });
  }
  const hearing = await writeProject(folder, { name: HEARING, segments, createdAt: new Date(now - 60_000), audioSeconds: 20 });
  const project = JSON.parse(await readFile(hearing.metadataPath, "utf8"));
  project.summary = "## Overview\n\nThe hearing opens and **Maria Ortiz** is identified.\n\n- She denies being at the courthouse.";
  project.analysis = { raw: JSON.stringify(analysis), structured: analysis };
  await writeFile(hearing.metadataPath, JSON.stringify(project, null, "\t"));
  await writeProject(folder, { name: MEMO, segments: [], createdAt: new Date(now - 120_000), audioSeconds: 2 });
}

function settingsFor(language, projectsFolder) {
  return JSON.stringify({
    "general.displayLanguage": language,
    "general.theme": "light",
    "transcription.projectsPath": projectsFolder,
    "recording.shortcutEnabled": true,
    "tools.checkYtDlpUpdates": false,
    ai: unreachableModelSettings(),
  });
}

const openSettingsAt = (page, target) =>
  page.evaluate((scrollTo) => window.dispatchEvent(new CustomEvent("zuvo:open-settings", { detail: { scrollTo } })), target);

/** Closes what is open on top of the page (a menu, a pop-over, a dialog other than the settings). */
async function pressEscape(page) {
  await page.keyboard.press("Escape");
  await transitionsSettled(page);
}


const recentsList = (page, n) => page.getByRole("navigation", { name: n.recents }).getByRole("list", { name: n.recents });

async function openRecent(page, n, name) {
  await recentsList(page, n).getByRole("button", { name: new RegExp(`^${name}`) }).click();
  await page.getByRole("heading", { name, level: 1 }).waitFor();
}

async function openSettings(page, target) {
  await openSettingsAt(page, target);
  await page.locator(".settings-panel").waitFor();
}

/**
 * The parts of the walk. Each part's steps bring the page, one after the other, from the home
 * screen to the states the part checks; `n` holds the names in the walk's language and `media`
 * two files to drop on the window. The queue part also checks the meeting prompt window's page.
 */
export const WALK_PARTS = {
  home: {
    title: "the home screen and the recents",
    steps: (n) => [
      ["home with the recents", async (page) => recentsList(page, n).getByRole("listitem").first().waitFor()],
      ["home: the language picker", (page) => page.getByRole("button", { name: new RegExp(`^${n.language}, `) }).click()],
      ["home: the record panel", async (page) => {
        await pressEscape(page);
        await page.getByRole("button", { name: n.record, exact: true }).click();
      }],
      ["home: the link panel", (page) => page.getByRole("button", { name: n.fromLink, exact: true }).click()],
      ["home: the file panel", (page) => page.getByRole("button", { name: n.fromFile, exact: true }).click()],
      ["recents: a row's actions menu", (page) => page.getByRole("button", { name: n.actionsOf(HEARING) }).click()],
      ["recents: the re-transcribe dialog", (page) => page.getByRole("menuitem", { name: n.reTranscribe }).click()],
    ],
  },
  settings: {
    title: "the settings dialog",
    steps: (n) => [
      ...["general", "privacy", "transcription", "auto-export", "recording", "ai", "ai-summary", "ai-dictation", "advanced"].map((target) => [
        `settings: ${target}`,
        (page) => openSettings(page, target),
      ]),
      ["settings: the display-language picker", async (page) => {
        await openSettings(page, "general");
        await page.getByRole("button", { name: new RegExp(`^${n.displayLanguage}, `) }).click();
      }],
      ["settings: the shortcut recorder", async (page) => {
        await pressEscape(page);
        await openSettings(page, "recording");
        await page.getByRole("button", { name: new RegExp(`^${n.changeShortcut}, `) }).click();
      }],
    ],
  },
  transcript: {
    title: "the transcript page, its menus, dialogs and tabs",
    steps: (n) => [
      ["transcript", (page) => openRecent(page, n, HEARING)],
      ["transcript: the speaker pop-over", (page) => page.getByRole("button", { name: n.speaker, exact: true }).first().click()],
      ["transcript: the view options", async (page) => {
        await pressEscape(page);
        await page.getByRole("button", { name: n.viewOptions }).click();
      }],
      ["transcript: the AI menu", async (page) => {
        await pressEscape(page);
        await page.getByRole("button", { name: n.aiMenu }).click();
      }],
      ["transcript: the fine-tune dialog", (page) => page.getByRole("button", { name: n.fineTune }).click()],
      ["transcript: search", async (page) => {
        await pressEscape(page);
        await page.getByRole("button", { name: n.searchTranscript }).click();
        await page.keyboard.type("Ortiz");
      }],
      ["transcript: the export dialog", async (page) => {
        await pressEscape(page);
        await page.getByRole("button", { name: n.exportButton, exact: true }).click();
      }],
      ["transcript: a toast", async (page) => {
        // Held for the rest of the walk, which checks its screens with the toast whatever time
        // the machine takes: a toast lives a few seconds.
        await holdToasts(page);
        const dialog = page.getByRole("dialog");
        await dialog.getByRole("radio", { name: n.plainText }).click();
        await dialog.getByRole("button", { name: n.copy, exact: true }).click();
        await page.getByRole("region", { name: /^Notifications/ }).getByRole("listitem").first().waitFor();
      }],
      ["summary tab", async (page) => {
        await pressEscape(page);
        await page.getByRole("button", { name: n.aiMenu }).click();
        await page.getByRole("button", { name: n.summaryTab, exact: true }).click();
      }],
      ["analysis tab", async (page) => {
        await page.getByRole("button", { name: n.aiMenu }).click();
        await page.getByRole("button", { name: n.analysisTab, exact: true }).click();
      }],
    ],
  },
  queue: {
    title: "a recording not transcribed yet, the queue and the meeting prompt",
    steps: (n, media) => [
      ["a recording not transcribed yet", (page) => openRecent(page, n, MEMO)],
      ["queue: the cloud consent", async (page) => {
        await dropFiles(page, media);
        await page.getByRole("button", { name: n.accept }).waitFor();
      }],
      ["queue: failed jobs", async (page) => {
        await page.getByRole("button", { name: n.accept }).click();
        await page.getByRole("complementary").waitFor();
        await page.waitForFunction(() => !document.querySelector('[aria-busy="true"]'));
      }],
      ["queue: the export menu", (page) => page.getByRole("button", { name: n.exportButton }).click()],
    ],
    meetingPrompt: true,
  },
};

/**
 * The meeting prompt window's page, offered a meeting: the backend answers the page as when its
 * detector has just prompted Zoom. An offer dismisses itself after ten seconds, by asking the
 * backend to dismiss it; that call is held until both themes are checked, so the offer stays
 * whatever time the checks take.
 */
async function meetingPromptFindings(browser, app) {
  const findings = [];
  const prompt = await browser.newPage();
  const dismissal = await holdCommand(prompt, "dismiss_meeting_prompt");
  try {
    await prompt.setViewportSize({ width: 304, height: 152 });
    await prompt.route("**/ipc/invoke", (route) =>
      route.request().postDataJSON()?.cmd === "get_meeting_prompt_state" ? route.fulfill({ json: { ok: true, value: { source: "zoom" } } }) : route.fallback(),
    );
    await prompt.goto(`${app.url}&window=meeting-prompt`);
    await prompt.getByRole("heading", { name: /Zoom/ }).waitFor();
    for (const theme of ["light", "dark"]) {
      await prompt.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
      for (const finding of await accessibilityFindings(prompt)) findings.push(`meeting prompt [${theme}]: ${finding}`);
    }
  } catch (error) {
    findings.push(`meeting prompt: the check stopped: ${error.message.split("\n")[0]}`);
  } finally {
    dismissal.release();
    await prompt.unrouteAll({ behavior: "ignoreErrors" });
    await prompt.close();
  }
  return findings;
}

/** The tests of one part of the walk (a key of WALK_PARTS), in English and in Spanish. */
export function describeWalkPart(partName) {
  const part = WALK_PARTS[partName];
  describe(`accessibility of ${part.title}`, () => {
    let browser;
    let work;
    let media;

    before(async () => {
      browser = await launchBrowser();
      work = await mkdtemp(path.join(tmpdir(), "lexora-e2e-a11y-"));
      media = [path.join(work, "first.wav"), path.join(work, "second.wav")];
      for (const file of media) await writeFile(file, "RIFF");
    });
    after(async () => {
      await browser?.close();
      if (work) await rm(work, { recursive: true, force: true });
    });

    for (const language of ["en-US", "es-ES"]) {
      test(`no serious or critical finding in ${language}, light and dark`, async () => {
        const n = NAMES[language];
        const projects = path.join(work, `projects-${language}`);
        await writeProjects(projects);
        const app = await startServedApp({ settingsText: settingsFor(language, projects) });
        const page = await browser.newPage();
        const findings = [];
        try {
          await page.setViewportSize({ width: 1280, height: 820 });
          watchPage(page);
          await page.goto(app.url);
          await page.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);
          await installYtdlp(page);
          // Every part starts from the home screen once it shows the recents.
          await recentsList(page, n).getByRole("listitem").first().waitFor();
          for (const [state, step] of part.steps(n, media)) {
            try {
              await step(page);
            } catch (error) {
              // The findings so far still count; the walk cannot go on.
              findings.push(`${state}: the walk stopped: ${error.message.split("\n")[0]}`);
              break;
            }
            await transitionsSettled(page);
            findings.push(...(await findingsInBothThemes(page, state)));
          }
          if (part.meetingPrompt) findings.push(...(await meetingPromptFindings(browser, app)));
        } finally {
          await page.close();
          await app.stop();
        }
        assert.deepEqual([...new Set(findings)], []);
      });
    }
  });
}
