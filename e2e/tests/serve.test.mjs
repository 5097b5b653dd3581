// The built application served by `lexora --serve`, driven through its real page in Chromium:
// commands and events travel through the page's bridge to the real backend and back.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, startServedApp, UI_TIMEOUT_MS, watchPage } from "../harness.mjs";

describe("lexora --serve in Chromium", () => {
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

  async function openPage(query = "") {
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url + query);
    return { page, problems };
  }

  async function shownCommitHash(page, problems) {
    const hash = page.locator("#commit-hash:not([data-state='loading'])");
    try {
      await hash.waitFor({ timeout: UI_TIMEOUT_MS });
    } catch (err) {
      throw new Error(`${err.message}\npage problems: ${problems.join("\n")}\n${app.output()}`);
    }
    return { text: await hash.textContent(), state: await hash.getAttribute("data-state") };
  }

  test("the start page shows the commit hash the backend answers through /ipc/invoke", async () => {
    const { page, problems } = await openPage();
    const calls = [];
    page.on("request", (req) => {
      if (new URL(req.url()).pathname === "/ipc/invoke") calls.push({ body: req.postDataJSON(), auth: req.headers().authorization });
    });
    await page.reload();

    assert.equal(await page.title(), "Lexora AI");
    assert.equal(await page.locator("h1").textContent(), "Lexora AI");
    assert.deepEqual(await shownCommitHash(page, problems), { text: "3f938043", state: "ready" });
    // The first load's call may still be on its way when the listener is attached, so it can be
    // counted too; every call seen must be this one, with the token.
    assert.ok(calls.length >= 1);
    for (const call of calls)
      assert.deepEqual(call, { body: { window: "main", cmd: "get_commit_hash", args: {} }, auth: `Bearer ${app.token}` });

    // The tab remembers its token: the address without it still reaches the backend.
    await page.goto(`${app.origin}/`);
    assert.deepEqual(await shownCommitHash(page, problems), { text: "3f938043", state: "ready" });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a page without the token shows the refusal instead of a commit hash", async () => {
    const page = await browser.newPage();
    await page.goto(`${app.origin}/`);
    const { text, state } = await shownCommitHash(page, []);
    assert.equal(state, "error");
    assert.match(text, /^Could not read the build's commit hash: .*HTTP 401/);
    await page.close();
  });

  test("events emitted in window main reach the meeting-prompt window through the bridge", async () => {
    const main = await openPage();
    const prompt = await openPage("&window=meeting-prompt");

    const listenAll = (page) =>
      page.evaluate(async () => {
        const bridge = window.__LEXORA_BRIDGE__;
        window.heard = [];
        for (const name of ["e2e-targeted", "e2e-broadcast"]) bridge.listen(name, (e) => window.heard.push(e));
        await bridge.eventsReady();
        return bridge.currentWindowLabel();
      });
    assert.equal(await listenAll(main.page), "main");
    assert.equal(await listenAll(prompt.page), "meeting-prompt");

    const payload = { text: "<b>not markup</b>", n: 1, list: [true, null] };
    await main.page.evaluate((p) => window.__LEXORA_BRIDGE__.emitTo("meeting-prompt", "e2e-targeted", p), payload);
    await main.page.evaluate(() => window.__LEXORA_BRIDGE__.emit("e2e-broadcast", 2));

    const heardBoth = (page) => page.waitForFunction(() => window.heard.length >= 1 && window.heard.at(-1).event === "e2e-broadcast");
    await heardBoth(prompt.page);
    await heardBoth(main.page);
    // One event stream per page delivers in order, so the broadcast arriving last proves that
    // main never got the targeted event.
    assert.deepEqual(await prompt.page.evaluate(() => window.heard), [
      { event: "e2e-targeted", payload },
      { event: "e2e-broadcast", payload: 2 },
    ]);
    assert.deepEqual(await main.page.evaluate(() => window.heard), [{ event: "e2e-broadcast", payload: 2 }]);
    assert.deepEqual([...main.problems, ...prompt.problems], []);
  });
});
