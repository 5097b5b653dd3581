// Test-side handle of the loopback language-model peer (tests/peers/llm, built as
// build/tests/peer_llm): starts it, scripts it and reads back what it received. Its main.cpp
// lists every configuration key.
//
//   const peer = await startLlmPeer({ reply: "Hello" });
//   const app = await startServedApp({ env: peer.env });   // Claude and OpenAI bases point at it
//   await peer.config({ error: { status: 401, message: "invalid x-api-key" } });
//   const sent = await peer.requests();                     // [{dialect, headers, body, prompt, …}]
//   await peer.stop();
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { STARTUP_TIMEOUT_MS, STOP_TIMEOUT_MS } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

export function llmPeerBinary() {
  return path.resolve(here, process.env.LEXORA_PEER_LLM || "../build/tests/peer_llm");
}

/** Starts the peer with an optional first configuration; resolves once it listens. */
export async function startLlmPeer(config = {}) {
  const child = spawn(llmPeerBinary(), ["--config", JSON.stringify(config)], { stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`peer_llm printed no listening line\n${stderr}`)), STARTUP_TIMEOUT_MS);
    child.once("error", (err) => {
      clearTimeout(timer);
      reject(new Error(`cannot start peer_llm: ${err.message}`));
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`peer_llm ended (code ${code}) before listening\n${stderr}`));
    });
    child.stdout.setEncoding("utf8").on("data", (d) => {
      stdout += d;
      const m = /^listening (http:\/\/127\.0\.0\.1:\d+)$/m.exec(stdout);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });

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
    base,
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
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      let timer;
      const stopped = await Promise.race([exited, new Promise((resolve) => (timer = setTimeout(resolve, STOP_TIMEOUT_MS, null)))]);
      clearTimeout(timer);
      if (!stopped) {
        child.kill("SIGKILL");
        await exited;
      }
    },
  };
}
