// The built application served by `lexora --serve`, driven through its real page in Chromium:
// commands and events travel through the page's bridge to the real backend and back.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchBrowser, startServedApp, watchPage } from "../harness.mjs";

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
    await page.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);
    return { page, problems };
  }

  /** The backend's commit hash, asked through the page's own bridge. */
  async function commitHash(page) {
    await page.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);
    return page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("get_commit_hash"));
  }

  test("the page's bridge reaches the backend through /ipc/invoke with the token", async () => {
    const { page, problems } = await openPage();
    const calls = [];
    page.on("request", (req) => {
      if (new URL(req.url()).pathname === "/ipc/invoke") calls.push({ body: req.postDataJSON(), auth: req.headers().authorization });
    });
    await page.reload();
    await page.getByRole("main").waitFor({ state: "attached" });

    assert.equal(await page.title(), "Lexora AI");
    assert.equal(await commitHash(page), "3f938043");
    assert.ok(calls.some((c) => c.body.cmd === "get_commit_hash"));
    // Every call of the page (settings, start-up) names its window and carries the token.
    for (const call of calls) {
      assert.equal(call.body.window, "main");
      assert.equal(call.auth, `Bearer ${app.token}`);
    }

    // The tab remembers its token: the address without it still reaches the backend.
    await page.goto(`${app.origin}/`);
    assert.equal(await commitHash(page), "3f938043");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("a page without the token is refused by the backend and still renders", async () => {
    const page = await browser.newPage();
    await page.goto(`${app.origin}/`);
    await page.waitForFunction(() => window.__LEXORA_BRIDGE__ !== undefined);
    const refusal = await page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("get_commit_hash").then(() => null, (e) => String(e)));
    assert.match(refusal, /HTTP 401/);
    // Settings cannot be read: the page runs on the defaults instead of staying empty.
    await page.getByRole("main").waitFor({ state: "attached" });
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
