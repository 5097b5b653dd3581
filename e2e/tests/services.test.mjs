// Two pages, "main" and "meeting-prompt", of the served application in Chromium: they exchange
// an event and see each other's settings-store writes through the shell's store service.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, startServedApp, watchPage } from "../harness.mjs";

describe("shell services shared by the two windows", () => {
  let app;
  let browser;

  before(async () => {
    app = await startServedApp();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
  });

  async function openWindow(query) {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url + query);
    await page.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);
    // Each page keeps what it hears and opens the settings file's store.
    const rid = await page.evaluate(async () => {
      const bridge = window.__LEXORA_BRIDGE__;
      window.heard = [];
      window.settings = {};
      for (const name of ["store://change", "meeting-prompt-start-recording"]) {
        bridge.listen(name, (e) => window.heard.push(e));
      }
      bridge.listen("store://change", ({ payload }) => {
        if (payload.exists) window.settings[payload.key] = payload.value;
        else delete window.settings[payload.key];
      });
      await bridge.eventsReady();
      return bridge.invoke("plugin:store|load", { path: "app_config.json", options: { autoSave: 300, defaults: {} } });
    });
    return { page, problems, rid };
  }

  test("an event and store writes travel between main and meeting-prompt", async () => {
    const main = await openWindow("");
    const prompt = await openWindow("&window=meeting-prompt");
    assert.equal(await prompt.page.evaluate(() => window.__LEXORA_BRIDGE__.currentWindowLabel()), "meeting-prompt");
    assert.equal(typeof main.rid, "number");
    assert.equal(prompt.rid, main.rid, "both windows share one store");

    // The prompt asks the main window to record.
    await prompt.page.evaluate(() =>
      window.__LEXORA_BRIDGE__.emit("meeting-prompt-start-recording", { microphone: true, systemAudio: false }),
    );
    await main.page.waitForFunction(() => window.heard.some((e) => e.event === "meeting-prompt-start-recording"));
    assert.deepEqual(
      await main.page.evaluate(() => window.heard.find((e) => e.event === "meeting-prompt-start-recording").payload),
      { microphone: true, systemAudio: false },
    );

    // A write in one window reaches the other's listener and its reads.
    await main.page.evaluate(
      (rid) => window.__LEXORA_BRIDGE__.invoke("plugin:store|set", { rid, key: "general.theme", value: "dark" }),
      main.rid,
    );
    await prompt.page.waitForFunction(() => window.settings["general.theme"] === "dark");
    assert.deepEqual(
      await prompt.page.evaluate(
        (rid) => window.__LEXORA_BRIDGE__.invoke("plugin:store|get", { rid, key: "general.theme" }),
        prompt.rid,
      ),
      ["dark", true],
    );

    await prompt.page.evaluate(
      (rid) => window.__LEXORA_BRIDGE__.invoke("plugin:store|set", { rid, key: "general.displayLanguage", value: "en-US" }),
      prompt.rid,
    );
    await main.page.waitForFunction(() => window.settings["general.displayLanguage"] === "en-US");

    // A backend write (the meeting detection flag) reaches both pages too.
    await main.page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("set_meeting_detection_enabled", { enabled: true }));
    for (const w of [main, prompt]) {
      await w.page.waitForFunction(() => window.settings["recording.meetingDetectionEnabled"] === true);
    }

    // A deletion is announced with exists false. (The main page writes settings of its own
    // meanwhile, such as the home screen's tab: the announcement is the last one of this key.)
    await prompt.page.evaluate(
      (rid) => window.__LEXORA_BRIDGE__.invoke("plugin:store|delete", { rid, key: "general.theme" }),
      prompt.rid,
    );
    await main.page.waitForFunction(() => !("general.theme" in window.settings));
    const change = await main.page.evaluate(() =>
      window.heard.filter((e) => e.event === "store://change" && e.payload.key === "general.theme").at(-1).payload,
    );
    assert.deepEqual(change, { resourceId: main.rid, key: "general.theme", value: null, exists: false });

    assert.deepEqual([...main.problems, ...prompt.problems], []);
  });
});
