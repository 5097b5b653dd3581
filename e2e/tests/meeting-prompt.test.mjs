// The meeting prompt window's page against the real detector: a PulseAudio client that records
// the session's microphone under Zoom's process name is offered as a Zoom meeting; the page asks
// the main window to record, dismisses the prompt, and dismisses it by itself after 10 s.
// The page's clock is paused, so that the auto-dismiss only runs when a test lets time pass.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { holdCommand, launchBrowser, pauseClock, startServedApp, watchPage } from "../harness.mjs";

const hasSound = Boolean(process.env.PULSE_SERVER);
const PROMPT_SIZE = { width: 304, height: 152 };

/** A recording client of the session's virtual microphone that looks like Zoom. */
function startZoomLikeRecording() {
  const child = spawn(
    "pacat",
    ["--record", "-d", "microphone", "--property=application.name=ZOOM VoiceEngine", "--property=application.process.binary=zoom", "/dev/null"],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return {
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
    },
  };
}

const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__LEXORA_BRIDGE__.invoke(c, a), [cmd, args]);

// One browser for the whole file: a launch costs about as much as a short test, and every start of
// the application serves at an address of its own, so no page of one start sees another's.
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe("meeting prompt window", { skip: !hasSound && "needs the session's PulseAudio (scripts/with-session)" }, () => {
  let app;
  let zoom;
  let main;
  let prompt;
  let problems;

  before(async () => {
    app = await startServedApp({
      settingsText: JSON.stringify({ "recording.meetingDetectionEnabled": true, "general.displayLanguage": "en-US", "general.theme": "dark" }),
    });

    // The main window's page: it notes what the prompt asks and records when asked.
    main = await browser.newPage();
    await main.goto(app.url);
    await main.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);
    await main.evaluate(async () => {
      window.recordRequests = [];
      window.__LEXORA_BRIDGE__.listen("meeting-prompt-start-recording", (e) => window.recordRequests.push(e.payload));
      window.__LEXORA_BRIDGE__.listen("record_finish", () => (window.recordFinished = true));
      await window.__LEXORA_BRIDGE__.eventsReady();
    });

    prompt = await browser.newPage();
    await prompt.setViewportSize(PROMPT_SIZE);
    problems = watchPage(prompt);
    await prompt.clock.install();
    await prompt.goto(`${app.url}&window=meeting-prompt`);
    await pauseClock(prompt);
    zoom = startZoomLikeRecording();
  });

  after(async () => {
    await zoom?.stop();
    for (const page of browser?.pages() ?? []) await page.close();
    await app?.stop();
  });

  test("a Zoom meeting is offered; Not now dismisses it; Record makes the main window record", async () => {
    const title = prompt.getByRole("heading", { name: "Zoom meeting detected" });
    await title.waitFor().catch((err) => {
      throw new Error(`${err.message}\n${zoom.stderr()}\n${app.output()}`);
    });
    assert.equal(await prompt.title(), "Lexora AI");
    assert.ok(await prompt.evaluate(() => document.documentElement.classList.contains("dark")));
    // Only the card is drawn; the window around it stays see-through.
    const backgrounds = await prompt.evaluate(() =>
      [document.documentElement, document.body].map((element) => getComputedStyle(element).backgroundColor),
    );
    assert.deepEqual(backgrounds, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    assert.deepEqual(await invoke(prompt, "get_meeting_prompt_state"), { source: "zoom" });

    const controls = prompt.getByRole("group", { name: "Recording controls" });
    await controls.getByRole("button", { name: "System audio" }).click();
    assert.equal(await controls.getByRole("button", { name: "System audio" }).getAttribute("aria-pressed"), "false");

    // Not now dismisses the prompt.
    await prompt.getByRole("button", { name: "Not now" }).click();
    await title.waitFor({ state: "detached" });
    assert.equal(await invoke(prompt, "get_meeting_prompt_state"), null);

    // Offered again, Record asks the main window, which records the default microphone and answers.
    await invoke(main, "set_meeting_detection_enabled", { enabled: false });
    await invoke(main, "set_meeting_detection_enabled", { enabled: true });
    await title.waitFor();
    await prompt.getByRole("button", { name: "Record" }).click();
    await main.waitForFunction(() => window.recordRequests.length > 0);
    assert.deepEqual(await main.evaluate(() => window.recordRequests), [{ microphone: true, systemAudio: false }]);
    await title.waitFor({ state: "detached" });
    await main.getByRole("button", { name: "Stop recording" }).waitFor();
    await main.evaluate(() => window.__LEXORA_BRIDGE__.emit("stop_record"));
    await main.waitForFunction(() => window.recordFinished === true);
    await invoke(prompt, "dismiss_meeting_prompt");
    assert.deepEqual(problems, []);
  });

  test("a prompt dismisses itself after 10 s, keeping the options chosen before", async () => {
    // Switching detection off and on forgets the dismissed meeting; the client still records.
    await invoke(main, "set_meeting_detection_enabled", { enabled: false });
    await invoke(main, "set_meeting_detection_enabled", { enabled: true });
    const title = prompt.getByRole("heading", { name: "Zoom meeting detected" });
    await title.waitFor();
    assert.equal(await prompt.getByRole("button", { name: "System audio" }).getAttribute("aria-pressed"), "false");
    assert.equal(await prompt.getByRole("button", { name: "Record" }).isEnabled(), true);

    await prompt.clock.runFor(9_000);
    assert.equal(await title.isVisible(), true);
    await prompt.clock.runFor(1_000);
    await title.waitFor({ state: "detached" });
    assert.equal(await invoke(prompt, "get_meeting_prompt_state"), null);
    assert.deepEqual(problems, []);
  });
});

describe("meeting prompt at its real size", () => {
  let app;

  after(async () => {
    for (const page of browser?.pages() ?? []) await page.close();
    await app?.stop();
  });

  const cases = [
    { language: "es-ES", record: "Grabar", names: { teams: "Microsoft Teams", meet: "Google Meet", zoom: "Zoom" } },
    { language: "en-US", record: "Record", names: { teams: "Microsoft Teams", meet: "Google Meet", zoom: "Zoom" } },
  ];
  for (const { language, record, names } of cases) {
    test(`in ${language} every service's name shows whole, and every control fits the card`, async () => {
      await app?.stop();
      app = await startServedApp({ settingsText: JSON.stringify({ "general.displayLanguage": language }) });
      for (const [source, name] of Object.entries(names)) {
        const prompt = await browser.newPage();
        await prompt.setViewportSize(PROMPT_SIZE);
        const problems = watchPage(prompt);
        // The backend answers as when its detector has just prompted this service.
        await prompt.route("**/ipc/invoke", (route) => {
          const { cmd } = route.request().postDataJSON();
          if (cmd === "get_meeting_prompt_state") return route.fulfill({ json: { ok: true, value: { source } } });
          if (cmd === "meeting_prompt_ready") return route.fulfill({ json: { ok: true, value: null } });
          return route.continue();
        });
        // The offer dismisses itself after ten seconds by asking the backend to: held, it stays
        // however long the checks take.
        await holdCommand(prompt, "dismiss_meeting_prompt");
        await prompt.goto(`${app.url}&window=meeting-prompt`);
        const title = prompt.getByRole("heading", { level: 1, name: new RegExp(name) });
        await title.waitFor();
        const clipped = await title.evaluate((el) => el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1);
        assert.equal(clipped, false, `${source}: the title "${await title.textContent()}" is cut`);

        const card = await prompt.getByRole("region", { name: new RegExp(name) }).boundingBox();
        const controls = [
          ...(await prompt.getByRole("group").getByRole("button").all()),
          prompt.getByRole("button", { name: record, exact: true }),
        ];
        for (const control of controls) {
          const box = await control.boundingBox();
          const inside = box.x >= card.x && box.y >= card.y && box.x + box.width <= card.x + card.width && box.y + box.height <= card.y + card.height;
          assert.ok(inside, `${source}: ${await control.textContent()} lies outside the card ${JSON.stringify({ box, card })}`);
        }
        assert.ok(card.y + card.height <= PROMPT_SIZE.height, `${source}: the card is cut at the window's foot`);
        assert.deepEqual(problems, []);
        await prompt.unrouteAll({ behavior: "ignoreErrors" });
        await prompt.close();
      }
    });
  }
});
