// Test-side handle of the loopback language-model peer (tests/peers/llm, built as
// build/tests/peer_llm): starts it, scripts it and reads back what it received. Its main.cpp
// lists every configuration key.
//
//   const peer = await startLlmPeer({ reply: "Hello" });
//   const app = await startServedApp({ env: peer.env });   // Claude and OpenAI bases point at it
//   await peer.config({ error: { status: 401, message: "invalid x-api-key" } });
//   const sent = await peer.requests();                     // [{dialect, headers, body, prompt, …}]
//   await peer.stop();
import { startPeer } from "./peers.mjs";

/** Starts the peer with an optional first configuration; resolves once it listens. */
export async function startLlmPeer(config = {}) {
  const peer = await startPeer("peer_llm", ["--config", JSON.stringify(config)]);
  const { base } = peer;

  const control = async (method, route, body) => {
    const response = await fetch(`${base}${route}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`peer_llm ${route}: ${response.status} ${await response.text()}`);
    return response.json();
  };

  return {
    ...peer,
    /** The application's deployment settings that point the Claude and OpenAI defaults here. */
    env: { LEXORA_CLAUDE_BASE: base, LEXORA_OPENAI_BASE: `${base}/v1` },
    /** What to type as the Ollama URL or the OpenAI-compatible base address. */
    ollamaBase: base,
    openaiBase: `${base}/v1`,
    /** Merges configuration keys (see tests/peers/llm/main.cpp). */
    config: (patch) => control("POST", "/_peer/config", patch),
    /** Forgets the configuration and the recorded requests. */
    reset: () => control("POST", "/_peer/reset", {}),
    /** Ends every held reply ("hold": true). */
    release: () => control("POST", "/_peer/release", {}),
    /** Every provider request so far. */
    requests: () => control("GET", "/_peer/requests"),
  };
}

/**
 * Language-model settings whose model cannot be reached (a closed loopback port): every request
 * fails at once, so the page's language-model controls are offered and their failures show.
 */
export function unreachableModelSettings({ dictation = true } = {}) {
  return {
    connection: { platform: "ollama", model: "local-model", contextTokens: 4096, claudeApiKey: "", ollamaBaseUrl: "http://127.0.0.1:9", openaiBaseUrl: "", openaiApiKey: "" },
    tasks: {
      summary: { enabled: true, autoOnFinish: false, preset: "summary", prompt: "Summarise in {language}:\n{transcript}" },
      dictation: { enabled: dictation, preset: "punctuation", prompt: "" },
    },
  };
}
