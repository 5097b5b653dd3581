// Each kind of language-model provider end to end, through the served application and the shell's
// HTTP client, against the loopback language-model peer: a saved transcript opened from the
// recents list is summarised by Anthropic (key typed into the settings, so it comes from the
// keyring), an OpenAI-compatible server (likewise) and Ollama (no key). The answer streams in
// pieces cut inside multi-byte characters; the summary shown and saved is the model's text to the
// byte; the OpenAI-compatible stream is read to the end of its body, so a data line sent after its
// "[DONE]" still adds its text. A provider failure, mid-stream or as an error status, shows on the
// page and saves nothing.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import path from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { APP_IDENTIFIER, eventually, holdToasts, launchBrowser, startServedApp, watchPage } from "../harness.mjs";
import { startLlmPeer } from "../llmPeer.mjs";
import { readProject, sampleSegments, writeProject } from "../transcriptProjects.mjs";

const run = promisify(execFile);
const KEYRING_ENTRIES = ["claude-api-key", "openai-api-key"];

async function keyringEntry(name) {
  try {
    return (await run("secret-tool", ["lookup", "application", APP_IDENTIFIER, "name", name])).stdout;
  } catch {
    return "";
  }
}

async function clearKeyring() {
  for (const name of KEYRING_ENTRIES) await run("secret-tool", ["clear", "application", APP_IDENTIFIER, "name", name]).catch(() => {});
}

/** Two, three and four byte characters; a piece of 5 bytes cuts through several of them. */
const SUMMARY = "Resumen: la acción de su señoría quedó clara 🙂. Próxima sesión — día 4, ¿de acuerdo? ✅";

/**
 * The provider kinds. `settings` is the non-secret connection written to the settings file before
 * start; `keyLabel`/`key` the key typed into the settings dialog; `keyHeader` what the peer must
 * see of it; `failure` a provider error and the text the page shows for it.
 */
const PROVIDERS = [
  {
    kind: "Anthropic",
    connection: () => ({ platform: "claude", model: "claude-e2e" }),
    keyLabel: "Claude API key",
    key: "sk-ant-e2e-providers-91",
    peerKey: (key) => ({ claude_key: key }),
    path: "/v1/messages",
    keyHeader: (headers) => headers["x-api-key"],
    failure: { config: { stream_error: "Overloaded" }, text: "Claude: Overloaded" },
  },
  {
    kind: "OpenAI-compatible",
    connection: (peer) => ({ platform: "openai", model: "gpt-e2e", openaiBaseUrl: peer.openaiBase }),
    keyLabel: "API Key",
    key: "ok-e2e-providers-37",
    peerKey: (key) => ({ openai_key: key }),
    path: "/v1/chat/completions",
    keyHeader: (headers) => headers.authorization?.replace(/^Bearer /, ""),
    afterDone: " Sent after [DONE], still part of the answer.",
    failure: { config: { stream_error: "The server had an error while processing your request." }, text: "OpenAI: The server had an error while processing your request." },
  },
  {
    kind: "Ollama",
    connection: (peer) => ({ platform: "ollama", model: "peer-model", ollamaBaseUrl: peer.ollamaBase }),
    path: "/api/generate",
    failure: {
      config: { error: { status: 500, message: "llama runner process has terminated: signal: killed" } },
      text: "Ollama: 500 Internal Server Error · llama runner process has terminated: signal: killed",
    },
  },
];

function settingsText(provider, peer) {
  return JSON.stringify({
    "general.displayLanguage": "en-US",
    ai: {
      connection: { contextTokens: 8192, claudeApiKey: "", ollamaBaseUrl: "", openaiBaseUrl: "", openaiApiKey: "", ...provider.connection(peer) },
      tasks: {
        summary: { enabled: true, autoOnFinish: false, preset: "custom", prompt: 'Summarise this hearing in {language}.\n\n"""\n{transcript}\n"""' },
        dictation: { enabled: false, preset: "punctuation", prompt: "" },
      },
    },
  });
}

describe("summaries through each kind of provider", () => {
  let peer;
  let browser;
  let app;

  before(async () => {
    peer = await startLlmPeer();
    browser = await launchBrowser();
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
    await clearKeyring();
  });
  after(async () => {
    await browser?.close();
    await peer?.stop();
  });

  /** Starts the application configured for the provider, types its key as a user would, and opens a saved hearing. */
  async function openHearing(provider) {
    await clearKeyring();
    await peer.reset();
    app = await startServedApp({ env: peer.env, settingsText: settingsText(provider, peer) });
    const { metadataPath } = await writeProject(path.join(app.home, "Documents", "Zuvo"), {
      name: "Short hearing",
      segments: sampleSegments(12),
      createdAt: new Date(Date.now() - 5 * 60_000),
    });
    const page = await browser.newPage();
    const problems = watchPage(page);
    await page.goto(app.url);
    if (provider.key) {
      await page.getByRole("button", { name: "Settings", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Settings" });
      await dialog.getByRole("navigation", { name: "Settings" }).getByRole("button", { name: "AI Assistant" }).click();
      await dialog.getByLabel(provider.keyLabel).fill(provider.key);
      const entry = KEYRING_ENTRIES[provider.connection(peer).platform === "claude" ? 0 : 1];
      await eventually(async () => (await keyringEntry(entry)) === provider.key, "the key to reach the keyring");
      await dialog.getByRole("button", { name: "Close", exact: true }).click();
      await dialog.waitFor({ state: "detached" });
    }
    const recents = page.getByRole("navigation", { name: "Recents" }).getByRole("list", { name: "Recents" });
    await recents.getByRole("listitem").filter({ hasText: "Short hearing" }).getByRole("button", { name: /^Short hearing/ }).click();
    return { page, problems, metadataPath };
  }

  async function summarize(page) {
    await page.getByRole("button", { name: "Summarize", exact: true }).click();
    await page.getByRole("dialog", { name: "AI Assistant" }).getByRole("button", { name: "Summarize", exact: true }).click();
  }

  for (const provider of PROVIDERS) {
    test(`${provider.kind}: the summary streamed in pieces cut inside characters is shown and saved exactly`, async () => {
      const { page, problems, metadataPath } = await openHearing(provider);
      await peer.config({
        reply: SUMMARY,
        piece_chars: 3,
        write_bytes: 5,
        write_pause_ms: 1,
        ...(provider.key ? provider.peerKey(provider.key) : {}),
        ...(provider.afterDone ? { after_done: provider.afterDone } : {}),
      });
      await summarize(page);
      const expected = SUMMARY + (provider.afterDone ?? "");
      await page.getByText(expected, { exact: true }).waitFor();
      const saved = await eventually(async () => (await readProject(metadataPath)).summary, "the saved summary");
      assert.equal(saved, expected);
      const shown = await page.getByText(expected, { exact: true }).textContent();
      assert.equal(shown, expected);
      assert.ok(!(await page.locator("body").textContent()).includes("\uFFFD"), "a replacement character on the page");

      const [request, ...more] = await peer.requests();
      assert.deepEqual(more, [], "one request");
      assert.equal(request.path, provider.path);
      assert.equal(request.stream, true);
      assert.equal(request.model, provider.connection(peer).model);
      assert.ok(request.prompt.includes("Summarise this hearing in American English."), request.prompt);
      assert.ok(request.prompt.includes("(line 12)."), request.prompt);
      if (provider.key) assert.equal(provider.keyHeader(request.headers), provider.key);
      else assert.deepEqual([request.headers["x-api-key"], request.headers.authorization], [undefined, undefined]);
      assert.deepEqual(problems, []);
    });

    test(`${provider.kind}: a provider failure shows on the page and saves nothing`, async () => {
      const { page, metadataPath } = await openHearing(provider);
      await peer.config({ reply: SUMMARY, ...(provider.key ? provider.peerKey(provider.key) : {}), ...provider.failure.config });
      // The failure's toast is read in two steps: held, it stays for both.
      await holdToasts(page);
      await summarize(page);
      await page.getByRole("region", { name: /^Notifications/ }).getByText("Could not create summary").waitFor();
      await page.getByText(provider.failure.text, { exact: true }).waitFor();
      assert.equal(await page.getByText(SUMMARY).count(), 0);
      assert.equal((await peer.requests()).length, 1);
      assert.equal((await readProject(metadataPath)).summary, undefined);
    });
  }
});
