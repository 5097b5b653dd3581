// The AI section of the settings dialog against the loopback language-model peer: keys typed by
// the user land in the session's keyring (gnome-keyring under scripts/with-session) and nowhere
// else, keys left in the settings file move there, and the connection test reaches each
// provider kind, shows the provider's error text and can be cancelled.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { APP_IDENTIFIER, eventually, launchBrowser, startServedApp, watchPage } from "../harness.mjs";
import { startLlmPeer } from "../llmPeer.mjs";

const run = promisify(execFile);
const ENTRIES = { claude: "claude-api-key", openai: "openai-api-key" };

/** The keyring's entry of one key ("" when there is none). */
async function keyringEntry(name) {
  try {
    const { stdout } = await run("secret-tool", ["lookup", "application", APP_IDENTIFIER, "name", name]);
    return stdout;
  } catch {
    return "";
  }
}

async function clearKeyring() {
  for (const name of Object.values(ENTRIES)) await run("secret-tool", ["clear", "application", APP_IDENTIFIER, "name", name]).catch(() => {});
}

/** Every file the application wrote under its configuration folder (settings and log), as text. */
async function configFolderText(app) {
  let text = "";
  for (const name of await readdir(app.configDir).catch(() => [])) {
    text += await readFile(path.join(app.configDir, name), "utf8").catch(() => "");
  }
  return text;
}

const english = (extra = {}) => JSON.stringify({ "general.displayLanguage": "en-US", ...extra });

describe("AI settings", () => {
  let peer;
  let browser;
  let app;
  let problems = [];

  before(async () => {
    peer = await startLlmPeer();
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await peer?.stop();
    await clearKeyring();
  });

  afterEach(async () => {
    await app?.stop();
    app = undefined;
    await peer.reset();
    await clearKeyring();
  });

  async function openAiSettings(settingsText = english(), env = {}) {
    await clearKeyring();
    // Verbose logging, so a key that reached the log would show.
    app = await startServedApp({ env: { ...peer.env, LEXORA_LOG: "trace", ...env }, settingsText });
    const page = await browser.newPage();
    problems = watchPage(page);
    await page.goto(app.url);
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "AI Assistant" }).click();
    await dialog.getByRole("heading", { level: 2, name: "AI Assistant" }).waitFor();
    return { page, dialog };
  }

  async function choosePlatform(page, dialog, name) {
    await dialog.getByRole("combobox", { name: "Platform" }).click();
    await page.getByRole("option", { name }).click();
  }

  /** Asserts the key appears in none of the settings file, the log, web storage or the app's output. */
  async function assertKeyStoredNowhereElse(page, key) {
    const stored = await page.evaluate(() => JSON.stringify({ local: { ...localStorage }, session: { ...sessionStorage } }));
    assert.ok(!stored.includes(key), "the key is in web storage");
    assert.ok(!(await configFolderText(app)).includes(key), "the key is in the configuration folder");
    assert.ok(!app.output().includes(key), "the key is in the application's output");
  }

  test("a Claude key goes to the keyring only; the test sends it and shows the provider's error for a wrong one", async () => {
    const key = "sk-ant-e2e-7f3a9c21";
    await peer.config({ claude_key: key, reply: "OK" });
    const { page, dialog } = await openAiSettings();
    await dialog.getByLabel("Claude API key").fill(key);
    await eventually(async () => (await keyringEntry(ENTRIES.claude)) === key, "the key to reach the keyring");
    // A setting change after the key, so the settings file is written while the key is set.
    await dialog.getByLabel("Model").fill("claude-e2e");

    await dialog.getByRole("button", { name: "Run check" }).click();
    await dialog.getByText(/^Works · \d+ ms$/).waitFor();
    const [sent] = await peer.requests();
    assert.equal(sent.dialect, "claude");
    assert.equal(sent.headers["x-api-key"], key);
    assert.equal(sent.model, "claude-e2e");
    assert.equal(sent.prompt, "Reply with the single word OK.");

    await dialog.getByLabel("Claude API key").fill(`${key}-wrong`);
    await eventually(async () => (await keyringEntry(ENTRIES.claude)) === `${key}-wrong`, "the changed key to reach the keyring");
    await dialog.getByRole("button", { name: "Run check" }).click();
    await dialog.getByText("Check failed").waitFor();
    await dialog.getByText("Claude: 401 Unauthorized · invalid x-api-key").waitFor();

    await eventually(async () => JSON.parse(await readFile(app.settingsFile, "utf8").catch(() => "{}")).ai?.connection?.model === "claude-e2e", "the model in the settings file");
    const settings = JSON.parse(await readFile(app.settingsFile, "utf8"));
    assert.equal(settings.ai.connection.claudeApiKey, "");
    await assertKeyStoredNowhereElse(page, key);
    assert.deepEqual(problems.filter((p) => !p.includes("AI connection test failed")), []);
  });

  test("an OpenAI-compatible server gets the key as a bearer token; without one it gets no Authorization", async () => {
    const key = "ok-e2e-51c0ffee";
    await peer.config({ reply: "fine" });
    const { page, dialog } = await openAiSettings();
    await choosePlatform(page, dialog, "OpenAI Compatible");
    assert.equal(await dialog.getByLabel("Model").inputValue(), "gpt-5.6-luna");
    // The base comes from the deployment while the field is empty.
    assert.equal(await dialog.getByLabel("Base URL").getAttribute("placeholder"), peer.openaiBase);
    await dialog.getByRole("button", { name: "Run check" }).click();
    await dialog.getByText(/^Works · \d+ ms$/).waitFor();

    await peer.config({ openai_key: key });
    await dialog.getByLabel("Base URL").fill(`${peer.openaiBase}/`);
    await dialog.getByRole("button", { name: "Run check" }).click();
    await dialog.getByText(/^OpenAI: 401 Unauthorized · You didn't provide an API key/).waitFor();

    await dialog.getByLabel("API Key").fill(key);
    await eventually(async () => (await keyringEntry(ENTRIES.openai)) === key, "the key to reach the keyring");
    await dialog.getByRole("button", { name: "Run check" }).click();
    await dialog.getByText(/^Works · \d+ ms$/).waitFor();

    const requests = await peer.requests();
    assert.deepEqual(requests.map((r) => [r.dialect, r.path, r.headers.authorization ?? null]), [
      ["openai", "/v1/chat/completions", null],
      ["openai", "/v1/chat/completions", null],
      ["openai", "/v1/chat/completions", `Bearer ${key}`],
    ]);
    await assertKeyStoredNowhereElse(page, key);
  });

  test("an Ollama server at the typed address: its error text, then success", async () => {
    await peer.config({ ollama_models: ["gemma-e2e"] });
    const { page, dialog } = await openAiSettings();
    await choosePlatform(page, dialog, "Ollama");
    await dialog.getByLabel("Ollama URL").fill(peer.ollamaBase);
    await dialog.getByRole("button", { name: "Run check" }).click();
    await dialog.getByText('Ollama: 404 Not Found · model "gemma4:e2b" not found, try pulling it first').waitFor();

    // Editing the connection clears the result.
    await dialog.getByLabel("Model").fill("gemma-e2e");
    assert.equal(await dialog.getByText("Check failed").count(), 0);
    await dialog.getByRole("button", { name: "Run check" }).click();
    await dialog.getByText(/^Works · \d+ ms$/).waitFor();
    const requests = await peer.requests();
    assert.deepEqual(requests.map((r) => [r.dialect, r.model, r.headers.origin]), [
      ["ollama", "gemma4:e2b", "http://127.0.0.1"],
      ["ollama", "gemma-e2e", "http://127.0.0.1"],
    ]);
  });

  test("a key never follows a redirect to another origin", async () => {
    const key = "sk-ant-e2e-redirected-5e6f";
    const elsewhere = await startLlmPeer({ claude_key: key });
    try {
      await peer.config({ redirect_to: elsewhere.base });
      const { page, dialog } = await openAiSettings();
      await dialog.getByLabel("Claude API key").fill(key);
      await eventually(async () => (await keyringEntry(ENTRIES.claude)) === key, "the key to reach the keyring");
      await dialog.getByRole("button", { name: "Run check" }).click();
      await dialog.getByText("Claude: 401 Unauthorized · x-api-key header is required").waitFor();
      const [asked] = await peer.requests();
      assert.equal(asked.headers["x-api-key"], key);
      const [redirected, ...more] = await elsewhere.requests();
      assert.deepEqual(more, []);
      assert.equal(redirected.path, "/v1/messages");
      assert.equal(redirected.prompt, "Reply with the single word OK.");
      assert.equal(redirected.headers["x-api-key"], undefined);
      assert.equal(redirected.headers["anthropic-version"], "2023-06-01");
      await assertKeyStoredNowhereElse(page, key);
    } finally {
      await elsewhere.stop();
    }
  });

  test("a running test is cancelled by the user and the request is dropped", async () => {
    await peer.config({ hold: true });
    const { dialog } = await openAiSettings();
    await dialog.getByRole("button", { name: "Run check" }).click();
    assert.ok(await dialog.getByRole("button", { name: "Run check" }).isDisabled());
    // Cancelled only once the peer holds the request: on a busy machine a quick Cancel could come
    // before the request was sent, and then there would be nothing to drop.
    await eventually(async () => (await peer.requests()).length === 1, "the check's request at the peer");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.getByText("One short request, so a bad key shows up here first.").waitFor();
    assert.ok(await dialog.getByRole("button", { name: "Run check" }).isEnabled());
    await eventually(async () => (await peer.requests())[0]?.aborted, "the held request to be dropped");
  });

  test("without a Secret Service the page shows why the key is not stored, and writes it nowhere", async () => {
    const key = "sk-ant-nobus-42";
    const { page, dialog } = await openAiSettings(english(), { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/lexora-e2e-bus" });
    await dialog.getByLabel("Claude API key").fill(key);
    await dialog.getByRole("alert").filter({ hasText: /credential store|Secret Service|session bus/ }).waitFor();
    await dialog.getByLabel("Model").fill("claude-nobus");
    await eventually(async () => (await readFile(app.settingsFile, "utf8").catch(() => "")).includes("claude-nobus"), "the settings file to be written");
    assert.equal(await keyringEntry(ENTRIES.claude), "");
    await assertKeyStoredNowhereElse(page, key);
  });

  test("a stored ai value with members of the wrong type opens with their defaults, its check ends, and a change stores it whole", async () => {
    await peer.config({ error: { status: 503, message: "try later" } });
    const { page, dialog } = await openAiSettings(english({ ai: { connection: { ollamaBaseUrl: null }, tasks: { dictation: {} } } }));
    assert.equal(await dialog.getByLabel("Model").inputValue(), "claude-sonnet-5");
    await dialog.getByRole("button", { name: "Run check" }).click();
    await dialog.getByText("Claude: 503 Service Unavailable · try later").waitFor();

    // Both task pages show their preset's prompt.
    const editButtons = dialog.getByRole("button", { name: "Edit prompt…" });
    for (const [index, chip] of [[0, "Summary"], [1, "Punctuation only"]]) {
      await editButtons.nth(index).click();
      assert.equal(await dialog.getByRole("button", { name: chip, exact: true }).getAttribute("aria-pressed"), "true");
      assert.match(await dialog.getByRole("textbox", { name: "Prompt" }).inputValue(), /^Output only the requested content\./);
      await dialog.getByRole("button", { name: "Back" }).click();
    }

    await dialog.getByRole("switch", { name: "Summaries" }).click();
    const settings = await eventually(async () => {
      const stored = JSON.parse(await readFile(app.settingsFile, "utf8")).ai;
      return stored.tasks.summary?.enabled === true && stored;
    }, "the changed value in the settings file");
    assert.equal(settings.connection.ollamaBaseUrl, "");
    assert.equal(settings.connection.platform, "claude");
    assert.match(settings.tasks.summary.prompt, /\{transcript\}/);
    assert.equal(settings.tasks.dictation.preset, "punctuation");
    assert.match(settings.tasks.dictation.prompt, /\{text\}/);
    assert.deepEqual(problems.filter((p) => !p.includes("AI connection test failed")), []);
    assert.ok(!(await page.getByText("A bug happened!").count()));
  });

  test("keys left in the settings file move to the keyring and out of the file", async () => {
    const claudeKey = "sk-ant-old-0a1b2c";
    const openaiKey = "ok-legacy-3d4e5f";
    const { page, dialog } = await openAiSettings(
      english({
        ai: {
          connection: { platform: "claude", model: "claude-sonnet-5", contextTokens: 65536, claudeApiKey: claudeKey, ollamaBaseUrl: "", openaiBaseUrl: "", openaiApiKey: "" },
          tasks: {
            summary: { enabled: false, autoOnFinish: false, preset: "custom", prompt: "Sum {transcript}" },
            dictation: { enabled: false, preset: "custom", prompt: "Fix {text}" },
          },
        },
        "summarize.llm": { platform: "openai", openaiApiKey: openaiKey, prompt: "Old %s", enabled: true },
      }),
    );
    await eventually(async () => (await keyringEntry(ENTRIES.claude)) === claudeKey, "the Claude key to reach the keyring");
    await eventually(async () => (await keyringEntry(ENTRIES.openai)) === openaiKey, "the OpenAI key to reach the keyring");
    const settings = await eventually(async () => {
      const text = await readFile(app.settingsFile, "utf8").catch(() => "");
      return !text.includes(claudeKey) && !text.includes(openaiKey) && JSON.parse(text);
    }, "the keys to leave the settings file");
    assert.equal(settings.ai.connection.claudeApiKey, "");
    assert.equal(settings.ai.tasks.summary.prompt, "Sum {transcript}");
    assert.equal(settings["summarize.llm"].openaiApiKey, "");
    assert.equal(settings["summarize.llm"].prompt, "Old %s");
    assert.equal(await dialog.getByLabel("Claude API key").inputValue(), claudeKey);
    await assertKeyStoredNowhereElse(page, claudeKey);
    await assertKeyStoredNowhereElse(page, openaiKey);
  });
});
