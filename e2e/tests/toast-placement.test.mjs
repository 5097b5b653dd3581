// Toasts cover no control. Real toasts, raised through the page (a question the model cannot
// answer, a damaged recent, a switch that fails in the settings dialog), stand clear of every
// control on the screen: the header strip with the recording bar, the transcript page's header,
// the question box, the player, the recents sidebar and the settings dialog. Checked by geometry
// at a small and a large window, in English and Spanish (longer texts), with a recording running
// and without; and with axe on the screen with its toasts, light and dark.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { findingsInBothThemes } from "../axe.mjs";
import { holdToasts, launchBrowser, startServedApp, watchPage } from "../harness.mjs";
import { unreachableModelSettings } from "../llmPeer.mjs";
import { coveredControls, raiseToast } from "../toastChecks.mjs";
import { writeProject, sampleSegments } from "../transcriptProjects.mjs";

const hasSound = Boolean(process.env.PULSE_SERVER);

const NAMES = {
  en: {
    language: "en-US",
    recents: "Recents",
    record: "Record",
    startRecording: "Record and transcribe",
    stopRecording: "Stop recording",
    aiMenu: "Improve summary",
    summaryTab: "Summary",
    ask: "Ask about this transcript",
    askFailed: "Could not get an answer",
    damagedFailed: "Could not open “Damaged hearing”",
    settings: "Settings",
    general: "General",
    launchAtStartup: "Launch at startup",
    launchFailed: "Could not enable launch at startup",
    close: "Close",
  },
  es: {
    language: "es-ES",
    recents: "Recientes",
    record: "Grabar",
    startRecording: "Grabar y transcribir",
    stopRecording: "Detener grabación",
    aiMenu: "Mejorar resumen",
    summaryTab: "Resumen",
    ask: "Pregunta sobre esta transcripción",
    askFailed: "No se pudo obtener una respuesta",
    damagedFailed: "No se pudo abrir «Damaged hearing»",
    settings: "Ajustes",
    general: "General",
    launchAtStartup: "Abrir al iniciar sesión",
    launchFailed: "No se pudo activar el inicio automático",
    close: "Cerrar",
  },
};

const VIEWPORTS = [
  { width: 800, height: 600 },
  { width: 1600, height: 900 },
];

const CASES = [
  { language: "en", recording: false },
  { language: "es", recording: false },
  { language: "en", recording: true },
  { language: "es", recording: true },
];

const HEARING = "Ortiz hearing";

/** A hearing with a summary (so the Summary tab has its question box) and audio, and a damaged project. */
async function writeProjects(folder) {
  const hearing = await writeProject(folder, { name: HEARING, segments: sampleSegments(40), audioSeconds: 30 });
  const project = JSON.parse(await readFile(hearing.metadataPath, "utf8"));
  project.summary = "## Overview\n\nThe hearing opens and **Maria Ortiz** is identified.\n\n" + "The witness denies being at the courthouse that morning. ".repeat(20);
  await writeFile(hearing.metadataPath, JSON.stringify(project, null, "\t"));
  const damaged = await writeProject(folder, { name: "Damaged hearing", segments: [], createdAt: new Date(Date.now() - 86_400_000) });
  await writeFile(damaged.metadataPath, "{ not json");
}

function settingsFor(language, projectsFolder) {
  return JSON.stringify({
    "general.displayLanguage": NAMES[language].language,
    "transcription.projectsPath": projectsFolder,
    "tools.checkYtDlpUpdates": false,
    ai: unreachableModelSettings(),
  });
}

describe("toasts cover no control", () => {
  let browser;
  let scratch;
  let app;

  before(async () => {
    browser = await launchBrowser();
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-toasts-"));
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });
  after(async () => {
    await browser?.close();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  for (const { language, recording } of CASES) {
    const skip = recording && !hasSound && "needs the session's PulseAudio (scripts/with-session)";
    test(`${language}, ${recording ? "while recording" : "not recording"}`, { skip }, async () => {
      const n = NAMES[language];
      const projects = path.join(scratch, `projects-${language}-${recording}`);
      await writeProjects(projects);
      app = await startServedApp({ settingsText: settingsFor(language, projects) });
      // Launch at startup cannot be switched on: its folder is taken by a file.
      await writeFile(path.join(app.env.XDG_CONFIG_HOME, "autostart"), "");
      const page = await browser.newPage();
      const covered = [];
      const findings = [];
      try {
        watchPage(page);
        await page.goto(app.url);
        const recents = page.getByRole("navigation", { name: n.recents });
        await recents.waitFor();
        if (recording) {
          await page.getByRole("button", { name: n.record, exact: true }).click();
          await page.getByRole("button", { name: n.startRecording }).click();
          await page.getByRole("button", { name: n.stopRecording }).waitFor();
        }

        // The transcript page on its Summary tab: the header, the question box, the player, and
        // the recording bar in the header strip while a recording runs.
        await recents.getByRole("button", { name: new RegExp(`^${HEARING}`) }).click();
        await page.getByRole("heading", { level: 1, name: HEARING }).waitFor();
        await page.getByRole("button", { name: n.aiMenu }).click();
        await page.getByRole("button", { name: n.summaryTab, exact: true }).click();
        const question = page.getByRole("textbox", { name: n.ask });
        if (recording) await page.getByRole("group").getByRole("button", { name: n.stopRecording }).waitFor();

        for (const viewport of VIEWPORTS) {
          const at = `${viewport.width}×${viewport.height}`;
          await page.setViewportSize(viewport);
          // Held from their raising to the end of the checks: a toast lives a few seconds, and a
          // busy machine may take longer than that to raise the second one and read the screen.
          const release = await holdToasts(page);
          await raiseToast(page, async () => {
            await question.fill("Where was the witness that morning?");
            await question.press("Enter");
          }, n.askFailed);
          await raiseToast(page, () => recents.getByRole("button", { name: /^Damaged hearing/ }).click(), n.damagedFailed);
          for (const line of await coveredControls(page)) covered.push(`transcript page ${at}: ${line}`);
          if (viewport.width === 800) findings.push(...(await findingsInBothThemes(page, `transcript page ${at}`)));
          await release();
        }

        // The settings dialog, with a toast raised from inside it.
        for (const viewport of VIEWPORTS) {
          const at = `${viewport.width}×${viewport.height}`;
          await page.setViewportSize(viewport);
          await page.getByRole("button", { name: n.settings, exact: true }).click();
          const dialog = page.getByRole("dialog", { name: n.settings });
          await dialog.getByRole("navigation", { name: n.settings }).getByRole("button", { name: n.general }).click();
          const release = await holdToasts(page);
          await raiseToast(page, () => dialog.getByRole("switch", { name: n.launchAtStartup }).click(), n.launchFailed);
          for (const line of await coveredControls(page)) covered.push(`settings dialog ${at}: ${line}`);
          if (viewport.width === 800) findings.push(...(await findingsInBothThemes(page, `settings dialog ${at}`)));
          await release();
          await dialog.getByRole("button", { name: n.close, exact: true }).first().click();
          await dialog.waitFor({ state: "detached" });
        }
        if (recording) {
          // Stopped, the application ends at once when the test stops it.
          await page.getByRole("button", { name: n.stopRecording }).click();
          await page.getByRole("button", { name: n.stopRecording }).waitFor({ state: "detached" });
        }
      } finally {
        await page.close();
      }
      assert.deepEqual(covered, []);
      assert.deepEqual(findings, []);
    });
  }
});
