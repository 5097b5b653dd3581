// The page's start in the served application: the first render's language, settings that change
// on disk or in another window, a damaged settings file, and download links given as arguments.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdir, readFile, rename, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { eventually as until, invokeBackend, launchBrowser, lexoraBinary, startServedApp, watchPage } from "../harness.mjs";

const SPANISH_TOGGLE = "Mostrar u ocultar recientes";
const ENGLISH_TOGGLE = "Toggle recents";

/** Polls a condition that the backend settles on (a file written, a dialog asked); answers what was read. */
async function eventually(read, accept, what) {
  let last;
  try {
    return await until(async () => {
      last = await read();
      return accept(last) && { value: last };
    }, what).then(({ value }) => value);
  } catch (error) {
    throw new Error(`${error.message}: still ${JSON.stringify(last)}`);
  }
}

const readText = (file) => readFile(file, "utf8").catch(() => null);
const readJson = async (file) => {
  const text = await readText(file);
  try {
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
};

/** Replaces the settings file the way an editor does (a new file renamed over the old one). */
async function editSettingsFile(file, object) {
  await writeFile(`${file}.edit`, JSON.stringify(object, null, 2));
  await rename(`${file}.edit`, file);
}

async function openMain(browser, app, query = "") {
  const page = await browser.newPage();
  const problems = watchPage(page);
  await page.goto(app.url + query);
  return { page, problems };
}

async function openSettings(page, name) {
  await page.getByRole("button", { name }).click();
  await page.getByRole("dialog").waitFor();
}

// One browser for the whole file: each start has an address of its own, so no page of one start
// sees another's, and a browser's launch is much of a short test's cost.
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe("start-up and settings", () => {
  let app;

  before(async () => {
    app = await startServedApp();
  });

  after(async () => {
    await app?.stop();
  });

  test("the first start renders in Spanish and writes no default into the settings file", async () => {
    const { page, problems } = await openMain(browser, app);
    await page.getByRole("button", { name: SPANISH_TOGGLE }).waitFor();
    const settings = await readJson(app.settingsFile);
    assert.ok(settings === null || !("general.displayLanguage" in settings), JSON.stringify(settings));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a display language written into the file from outside re-renders the open page", async () => {
    const { page } = await openMain(browser, app);
    await page.getByRole("button", { name: SPANISH_TOGGLE }).waitFor();
    await page.evaluate(() => (window.sameDocument = true));
    const current = (await readJson(app.settingsFile)) ?? {};
    await editSettingsFile(app.settingsFile, { ...current, "general.displayLanguage": "en-US" });
    await page.getByRole("button", { name: ENGLISH_TOGGLE }).waitFor();
    assert.equal(await page.evaluate(() => window.sameDocument), true, "the page was not reloaded");
    // The new language brings its writing direction to the transcripts; once the store has saved
    // that, the file is ours to edit again.
    await eventually(
      () => readJson(app.settingsFile),
      (s) => s?.["transcript.textDirection"] === "ltr" && s?.["general.displayLanguage"] === "en-US",
      "the settings file",
    );

    await editSettingsFile(app.settingsFile, { ...current, "general.displayLanguage": "es-ES" });
    await page.getByRole("button", { name: SPANISH_TOGGLE }).waitFor();
    await page.close();
  });

  test("settings changed in two windows at once reach both windows and the file", async () => {
    const first = await openMain(browser, app);
    const second = await openMain(browser, app);
    await openSettings(first.page, "Ajustes");
    await openSettings(second.page, "Ajustes");

    const tray = (page) => page.getByRole("switch", { name: "Seguir ejecutándose en la bandeja" });
    const dark = (page) => page.getByRole("radio", { name: "Oscuro" });
    await Promise.all([dark(first.page).click(), tray(second.page).click()]);

    for (const { page } of [first, second]) {
      await page.waitForFunction(() => document.documentElement.classList.contains("dark"));
      await eventually(() => tray(page).getAttribute("aria-checked"), (v) => v === "true", "the tray switch");
      await eventually(() => dark(page).getAttribute("aria-checked"), (v) => v === "true", "the dark theme");
    }
    await eventually(
      () => readJson(app.settingsFile),
      (s) => s?.["general.theme"] === "dark" && s?.["general.closeToTray"] === true,
      "the settings file",
    );
    await first.page.close();
    await second.page.close();
  });
});

describe("a start at sign-in", () => {
  test("the window created hidden becomes visible and focused when the page has mounted", async () => {
    // The tray option is off (its default), so there is no tray icon to bring the window back.
    const app = await startServedApp({ args: ["--hidden"], settingsText: JSON.stringify({ "general.displayLanguage": "en-US" }) });
    let page;
    try {
      assert.equal(await invokeBackend(app, "plugin:window|is_visible"), false, "the backend created the main window hidden");
      const opened = await openMain(browser, app);
      page = opened.page;
      await page.getByRole("button", { name: ENGLISH_TOGGLE }).waitFor();
      await eventually(() => invokeBackend(app, "plugin:window|is_visible"), (visible) => visible === true, "the main window shown");
      await eventually(() => invokeBackend(app, "plugin:window|is_focused"), (focused) => focused === true, "the main window focused");
      assert.deepEqual(opened.problems, []);
    } finally {
      await page?.close();
      await app.stop();
    }
  });
});

describe("a damaged settings file", () => {
  const cases = [
    { name: "not JSON", text: '{"general.displayLanguage": "en-US",', language: SPANISH_TOGGLE, logged: "it is not JSON" },
    { name: "empty", text: "", language: SPANISH_TOGGLE, logged: "it is empty" },
    { name: "a JSON list", text: '["general.theme"]', language: SPANISH_TOGGLE, logged: "it holds a JSON array, not an object" },
    {
      name: "values of the wrong types",
      text: JSON.stringify({
        "general.displayLanguage": "en-US",
        "general.theme": 42,
        "general.closeToTray": "yes",
        "transcription.autoExport": "everything",
        "transcript.exportOptions": [1, 2],
        ai: "none",
      }),
      language: ENGLISH_TOGGLE,
    },
  ];

  /** Every log line the application wrote (its log files sit in the configuration folder). */
  async function logText(app) {
    const names = (await readdir(app.configDir)).filter((n) => n !== "app_config.json");
    const texts = await Promise.all(names.map((n) => readText(path.join(app.configDir, n))));
    return texts.filter(Boolean).join("\n");
  }

  for (const { name, text, language, logged } of cases) {
    test(`${name}: the page renders on the defaults and the file is left as it was`, async () => {
      const app = await startServedApp({ settingsText: text });
      let page;
      try {
        ({ page } = await openMain(browser, app));
        await page.getByRole("button", { name: language }).waitFor();
        await openSettings(page, language === ENGLISH_TOGGLE ? "Settings" : "Ajustes");
        const trayName = language === ENGLISH_TOGGLE ? "Keep running in the tray" : "Seguir ejecutándose en la bandeja";
        assert.equal(await page.getByRole("switch", { name: trayName }).getAttribute("aria-checked"), "false");
        assert.equal(await readText(app.settingsFile), text);
        const log = await logText(app);
        if (logged) assert.ok(log.includes(`app_config.json is not used: ${logged}`), log);
        else assert.ok(!log.includes("is not used"), log);
      } finally {
        await page?.close();
        await app.stop();
      }
    });
  }
});

describe("download links given as arguments", () => {
  let app;
  let answers;

  before(async () => {
    const dir = path.join(process.env.TMPDIR || "/tmp");
    answers = path.join(dir, `lexora-e2e-answers-${process.pid}-${Date.now()}`);
    await writeFile(answers, "false\nfalse\n");
    app = await startServedApp({
      env: { LEXORA_TEST_DIALOG_ANSWERS: answers },
      args: ["lexora://download/?url=https://models.example.org/m.bin", "lexora://download/?url=https://second.example.org/"],
    });
  });

  after(async () => {
    await app?.stop();
    await rm(answers, { force: true });
    await rm(`${answers}.asked`, { force: true });
  });

  const asked = async () => {
    const text = await readText(`${answers}.asked`);
    return text === null ? [] : text.trim().split("\n").map((line) => JSON.parse(line));
  };

  test("the page asks about the first link at start, and about a second instance's link", async () => {
    const { page, problems } = await openMain(browser, app);
    await page.getByRole("button", { name: SPANISH_TOGGLE }).waitFor();
    const [atStart] = await eventually(asked, (list) => list.length >= 1, "the question at start");
    assert.equal(atStart.window, "main");
    assert.equal(atStart.op, "ask");
    assert.deepEqual(
      { message: atStart.args.message, title: atStart.args.title, kind: atStart.args.kind },
      { message: "¿Quieres descargar el modelo desde el sitio web? models.example.org", title: "Descargar modelo", kind: "info" },
    );

    // A second start hands its arguments to the running instance and ends.
    const second = spawn(lexoraBinary(), ["--serve", "lexora://download/?url=https%3A%2F%2Fother.example.net%2Fm%3Fv%3D2"], {
      cwd: app.home,
      env: { ...process.env, ...app.env },
      stdio: "ignore",
    });
    const code = await new Promise((resolve) => second.once("exit", resolve));
    assert.equal(code, 0);
    const list = await eventually(asked, (l) => l.length >= 2, "the question from the second instance");
    assert.equal(list.length, 2);
    assert.equal(list[1].args.message, "¿Quieres descargar el modelo desde el sitio web? other.example.net?");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
