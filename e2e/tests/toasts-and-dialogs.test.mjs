// Toasts and dialogs that open and close in quick succession. After a PDF export that leaves out
// characters, its "saved" toast and its warning (a toast that stays) are up while the Settings and
// Export dialogs open and close, one right after the other, by Escape and by their buttons; in each
// state the page comes to, no toast covers a control of the page or of the open dialog, and the
// warning stands clear of every dialog. Escape closes the Export dialog and leaves the warning; the
// warning's own button dismisses it. At a small and a large window, in English and Spanish; axe
// and screenshots in both themes.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, afterEach, before, describe, test } from "node:test";
import { animationsSettled, findingsInBothThemes } from "../axe.mjs";
import { holdToasts, launchBrowser, startServedApp, transitionsSettled, watchPage } from "../harness.mjs";
import { coveredControls, lastingToastsOnDialogs, notifications } from "../toastChecks.mjs";
import { writeProject } from "../transcriptProjects.mjs";

const SCREENSHOTS = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "test-results", "toasts-and-dialogs");

const NAMES = {
  en: {
    language: "en-US",
    recents: "Recents",
    export: "Export",
    pdf: "PDF",
    save: "Save",
    saved: "Saved Successfully!",
    undrawable: "The PDF leaves out characters",
    settings: "Settings",
    close: "Close",
    dismiss: "Dismiss notification",
  },
  es: {
    language: "es-ES",
    recents: "Recientes",
    export: "Exportar",
    pdf: "PDF",
    save: "Guardar",
    saved: "¡Guardado correctamente!",
    undrawable: "El PDF omite los caracteres",
    settings: "Ajustes",
    close: "Cerrar",
    dismiss: "Descartar notificación",
  },
};

const VIEWPORTS = [
  { width: 800, height: 600 },
  { width: 1600, height: 900 },
];

const HEARING = "Tbilisi hearing";

/** A hearing whose text holds Georgian, which no font of the PDF draws. */
async function writeHearing(folder) {
  const lines = ["The witness greets the court: გამარჯობა.", "Counsel asks where she was that morning.", "She says she was at the courthouse."];
  await writeProject(folder, { name: HEARING, segments: lines.map((text, i) => ({ start: i * 300, stop: i * 300 + 280, text, speaker: i % 2 })) });
}

describe("toasts while dialogs open and close", () => {
  let browser;
  let scratch;
  let app;

  before(async () => {
    browser = await launchBrowser();
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-toast-dialogs-"));
    await mkdir(SCREENSHOTS, { recursive: true });
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
  });
  after(async () => {
    await browser?.close();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  for (const language of ["en", "es"]) {
    test(language, async () => {
      const n = NAMES[language];
      const projects = path.join(scratch, `projects-${language}`);
      await writeHearing(projects);
      const saved = path.join(scratch, `saved-${language}`);
      await mkdir(saved);
      const answers = path.join(scratch, `dialog-answers-${language}`);
      await writeFile(answers, VIEWPORTS.map((_, i) => `${JSON.stringify(path.join(saved, `hearing-${i}.pdf`))}\n`).join(""));
      app = await startServedApp({
        settingsText: JSON.stringify({ "general.displayLanguage": n.language, "transcription.projectsPath": projects, "tools.checkYtDlpUpdates": false }),
        env: { LEXORA_TEST_DIALOG_ANSWERS: answers },
      });
      const page = await browser.newPage();
      const problems = [];
      const findings = [];
      try {
        watchPage(page);
        await page.goto(app.url);
        const recents = page.getByRole("navigation", { name: n.recents });
        await recents.getByRole("button", { name: new RegExp(`^${HEARING}`) }).click();
        await page.getByRole("heading", { level: 1, name: HEARING }).waitFor();

        const exportButton = page.getByRole("button", { name: n.export, exact: true });
        const exportDialog = page.getByRole("dialog", { name: n.export });
        const settingsButton = page.getByRole("button", { name: n.settings, exact: true });
        const settingsDialog = page.getByRole("dialog", { name: n.settings });
        const warning = notifications(page).getByRole("listitem").filter({ hasText: n.undrawable });
        const dismiss = warning.getByRole("button", { name: n.dismiss });

        /** Clicks `button` and waits for `dialog` to be there, not for it to have finished opening. */
        async function opened(button, dialog) {
          await button.click();
          await dialog.waitFor();
        }

        /** The page at rest with `open` (a dialog, or null) shown: checked, and named `state` in what it finds. */
        async function check(state, open) {
          if (open) await open.waitFor();
          for (const dialog of [exportDialog, settingsDialog]) if (dialog !== open) await dialog.waitFor({ state: "detached" });
          await transitionsSettled(page);
          await animationsSettled(page);
          // On a dialog with no room beside it the stack shows its front toast only, and that may
          // be the warning, waiting hidden: no toast need show there.
          for (const line of await coveredControls(page, { toastsShown: open === null })) problems.push(`${state}: ${line}`);
          for (const line of await lastingToastsOnDialogs(page, n.dismiss)) problems.push(`${state}: ${line}`);
        }

        for (const [index, viewport] of VIEWPORTS.entries()) {
          const at = `${language} ${viewport.width}×${viewport.height}`;
          await page.setViewportSize(viewport);
          // Held from their raising to the end of the checks: a toast lives a few seconds, and a
          // busy machine may take longer than that to go through the states.
          const release = await holdToasts(page);

          await exportButton.click();
          await exportDialog.getByRole("radio", { name: n.pdf }).click();
          await exportDialog.getByRole("button", { name: n.save, exact: true }).click();
          await notifications(page).getByRole("listitem").filter({ hasText: n.saved }).first().waitFor();
          await warning.waitFor();
          await check(`${at}, saved`, null);
          await page.screenshot({ path: path.join(SCREENSHOTS, `${language}-${viewport.width}-saved.png`) });

          // Opened and closed in quick succession: each dialog is closed as soon as it is there,
          // before its opening has played, and the next opened while the last still fades out.
          // (The Settings dialog keeps Escape for its own fields; its Close button closes it.)
          const closeSettings = () => settingsDialog.getByRole("button", { name: n.close, exact: true }).first().click();
          await opened(settingsButton, settingsDialog);
          await closeSettings();
          await opened(exportButton, exportDialog);
          await page.keyboard.press("Escape");
          await opened(settingsButton, settingsDialog);
          await check(`${at}, settings after a burst`, settingsDialog);
          await page.screenshot({ path: path.join(SCREENSHOTS, `${language}-${viewport.width}-settings.png`) });
          if (index === 0) findings.push(...(await findingsInBothThemes(page, `${at}, settings`)));
          await closeSettings();
          await check(`${at}, settings closed`, null);

          await opened(exportButton, exportDialog);
          await exportDialog.getByRole("button", { name: n.close, exact: true }).first().click();
          await opened(settingsButton, settingsDialog);
          await closeSettings();
          await opened(exportButton, exportDialog);
          await check(`${at}, export after a burst`, exportDialog);
          // Escape closes the dialog, not the warning.
          await page.keyboard.press("Escape");
          await check(`${at}, export closed by Escape`, null);
          assert.equal(await warning.count(), 1, `${at}: the warning stays after Escape`);
          await page.evaluate(() => document.documentElement.classList.add("dark"));
          await page.screenshot({ path: path.join(SCREENSHOTS, `${language}-${viewport.width}-closed-dark.png`) });
          await page.evaluate(() => document.documentElement.classList.remove("dark"));
          if (index === 0) findings.push(...(await findingsInBothThemes(page, `${at}, toasts on the page`)));

          // The warning's own button dismisses it.
          await dismiss.click();
          await warning.waitFor({ state: "detached" });
          await release();
        }
      } finally {
        await page.close();
      }
      assert.deepEqual(problems, []);
      assert.deepEqual(findings, []);
    });
  }
});
