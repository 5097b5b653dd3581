// The main window's frame in the served application: the error-boundary fallback with the factory
// reset, and the close guard with the tray setting, found by role and accessible name.
import assert from "node:assert/strict";
import { access, mkdir, readFile, rename, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { eventually, holdToasts, launchBrowser, requestClose, startServedApp, watchPage } from "../harness.mjs";

const ENGLISH = JSON.stringify({ "general.displayLanguage": "en-US" });

async function exists(file) {
  try {
    await access(file);
    return true;
  } catch {
    return false;
  }
}

describe("main window frame", () => {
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

  test("a render failure leaves only the error dialog, and Reset brings back a first-run application", async () => {
    app = await startServedApp({
      settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "general.theme": "dark" }),
      env: { LEXORA_BUG_REPORT_URL: "https://issues.example.org/lexora/new" },
    });
    const modelInside = path.join(app.dataDir, "models", "base.bin");
    const modelOutside = path.join(app.home, "keep-me.bin");
    await mkdir(path.dirname(modelInside), { recursive: true });
    await writeFile(modelInside, "model");
    await writeFile(modelOutside, "not ours");

    const page = await browser.newPage();
    const problems = watchPage(page);
    // The first load runs in a web view whose ResizeObserver is broken, with state left behind by
    // an earlier run; the reload after the reset gets a sound web view.
    await page.addInitScript(
      ({ model }) => {
        if (sessionStorage.getItem("e2e-broken-once")) return;
        sessionStorage.setItem("e2e-broken-once", "1");
        localStorage.setItem("model_path", model);
        localStorage.setItem("zuvo_sidebar_collapsed", "collapsed");
        window.ResizeObserver = class {
          constructor() {
            throw new TypeError("the web view's ResizeObserver is broken");
          }
        };
      },
      { model: modelInside },
    );
    await page.goto(app.url);

    const dialog = page.getByRole("dialog", { name: "Error" });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole("textbox").inputValue(), "Boundary error:\nTypeError: the web view's ResizeObserver is broken");
    assert.equal(await page.getByRole("button", { name: "Toggle recents" }).count(), 0, "nothing of the page stays");

    // The fallback can't be closed.
    await page.keyboard.press("Escape");
    for (const close of await dialog.getByRole("button", { name: "Close", exact: true }).all()) await close.click();
    assert.ok(await dialog.isVisible());

    // Report Issue opens the pre-filled form in the system's browser; the opening is caught here.
    let reportOpened;
    const openedUrl = new Promise((resolve) => (reportOpened = resolve));
    await page.route("**/ipc/invoke", async (route) => {
      const body = route.request().postDataJSON();
      if (body.cmd !== "plugin:opener|open_url") return route.continue();
      reportOpened(body.args.url);
      return route.fulfill({ contentType: "application/json", body: '{"ok":true,"value":null}' });
    });
    await dialog.getByRole("button", { name: "Report Issue" }).click();
    const report = new URL(await openedUrl);
    assert.equal(report.origin + report.pathname, "https://issues.example.org/lexora/new");
    assert.deepEqual([...report.searchParams.keys()], ["labels", "template", "title", "what-happened", "logs"]);
    assert.equal(report.searchParams.get("title"), "Boundary error:");
    const logs = report.searchParams.get("logs");
    assert.match(logs, /^Boundary error:\nTypeError: the web view's ResizeObserver is broken\nApp Version: Lexora AI 1\.0\.0\nCommit Hash: 3f938043\n/);
    assert.match(logs, /\n\n\n<details>\n<summary>logs<\/summary>\n/);
    await page.unroute("**/ipc/invoke");

    await dialog.getByRole("button", { name: "Reset Lexora AI" }).click();
    // A first start: Spanish, the sidebar expanded, every setting at its default.
    await page.getByRole("button", { name: "Mostrar u ocultar recientes" }).waitFor();
    await page.getByRole("navigation", { name: "Recientes" }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("model_path")), null);
    assert.equal(await page.evaluate(() => localStorage.getItem("zuvo_sidebar_collapsed")), null);
    const settings = JSON.parse(await readFile(app.settingsFile, "utf8"));
    assert.equal(settings["general.displayLanguage"], undefined);
    assert.equal(settings["general.theme"], undefined);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), false);
    assert.equal(await exists(modelInside), false, "the model file in the application's data folder is removed");
    assert.equal(await exists(modelOutside), true);
    assert.deepEqual(
      problems.filter((p) => !p.includes("ResizeObserver")),
      [],
    );
    await page.close();
  });

  async function setKeepInTray(page, on) {
    await page.getByRole("button", { name: "Settings" }).click();
    const toggle = page.getByRole("switch", { name: "Keep running in the tray" });
    if ((await toggle.getAttribute("aria-checked")) !== String(on)) await toggle.click();
    assert.equal(await toggle.getAttribute("aria-checked"), String(on));
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await toggle.waitFor({ state: "detached" });
  }

  const isVisible = (page) => page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("plugin:window|is_visible"));

  test("the tray menu follows the setting and speaks the interface language", async () => {
    app = await startServedApp({ settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "general.closeToTray": true }) });
    const page = await browser.newPage();
    const problems = watchPage(page);
    // The page's calls of set_tray, in order, as they reach the backend.
    const trayCalls = [];
    const waiting = [];
    const nextTrayCall = () => new Promise((resolve) => (trayCalls.length ? resolve(trayCalls.shift()) : waiting.push(resolve)));
    await page.route("**/ipc/invoke", (route) => {
      const body = route.request().postDataJSON();
      if (body.cmd === "set_tray") {
        const waiter = waiting.shift();
        if (waiter) waiter(body.args);
        else trayCalls.push(body.args);
      }
      return route.continue();
    });
    await page.goto(app.url);
    const english = { show: "Open Lexora AI", hide: "Hide Lexora AI", quit: "Quit Lexora AI" };
    assert.deepEqual(await nextTrayCall(), { enabled: true, labels: english });

    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Display language" }).click();
    await page.getByRole("option", { name: /español/i }).click();
    const spanish = { show: "Abrir Lexora AI", hide: "Ocultar Lexora AI", quit: "Salir de Lexora AI" };
    assert.deepEqual(await nextTrayCall(), { enabled: true, labels: spanish });

    // Another program writes a display language into the settings file (an editor's new file
    // renamed over the old one): the tray speaks it too.
    const stored = await eventually(async () => {
      const settings = JSON.parse(await readFile(app.settingsFile, "utf8"));
      return settings["general.displayLanguage"] === "es-ES" && settings["transcript.textDirection"] === "ltr" && settings;
    }, "the Spanish display language in the settings file");
    await writeFile(`${app.settingsFile}.edit`, JSON.stringify({ ...stored, "general.displayLanguage": "en-US" }));
    await rename(`${app.settingsFile}.edit`, app.settingsFile);
    assert.deepEqual(await nextTrayCall(), { enabled: true, labels: english });

    await page.getByRole("switch", { name: "Keep running in the tray" }).click();
    assert.deepEqual(await nextTrayCall(), { enabled: false, labels: english });
    // No notification area in the browser front end: logged quietly, never an error.
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("the close button hides the window while kept in the tray, and otherwise ends the application", async () => {
    app = await startServedApp({ settingsText: ENGLISH });
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    await page.getByRole("button", { name: "Toggle recents" }).waitFor();
    await page.evaluate(() => window.__LEXORA_BRIDGE__.eventsReady());
    await page.waitForFunction(() => window.__LEXORA_BRIDGE__.invoke("plugin:window|is_visible"));
    // Any toast raised on the way stays until the notifications are read below.
    await holdToasts(page);

    await setKeepInTray(page, true);
    await requestClose(page);
    await page.waitForFunction(async () => !(await window.__LEXORA_BRIDGE__.invoke("plugin:window|is_visible")));
    assert.equal(await Promise.race([app.exited, Promise.resolve("running")]), "running");

    // The browser front end has no notification area: expected here, so no error for the user.
    const notifications = await page.getByRole("region", { name: /Notifications/ }).textContent();
    assert.doesNotMatch(notifications ?? "", /tray|notification area/i);
    assert.deepEqual(problems, []);

    await page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("plugin:window|show"));
    assert.equal(await isVisible(page), true);
    await setKeepInTray(page, false);
    await requestClose(page);
    assert.deepEqual(await app.exited, { code: 0, signal: null });
    await page.close();
  });
});
