// The loopback peers of the test build (tests/peers/): each prints "listening http://127.0.0.1:PORT"
// once ready. LEXORA_PEERS names their folder (default: ../build/tests, relative to this folder).
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { HANG_GUARD_MS, STOP_TIMEOUT_MS } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

export function peerBinary(name) {
  return path.resolve(here, process.env.LEXORA_PEERS || "../build/tests", name);
}

/** Starts a peer; resolves with { base, stop(), output() } once it listens. */
export async function startPeer(name, args = []) {
  const child = spawn(peerBinary(name), args, { stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const output = () => `--- ${name} stdout ---\n${stdout}\n--- ${name} stderr ---\n${stderr}`;
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill("SIGTERM");
    let timer;
    const stopped = await Promise.race([exited.then(() => true), new Promise((resolve) => (timer = setTimeout(resolve, STOP_TIMEOUT_MS, false)))]);
    clearTimeout(timer);
    if (!stopped) {
      child.kill("SIGKILL");
      await exited;
    }
  };
  try {
    const base = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${name} did not listen within ${HANG_GUARD_MS} ms\n${output()}`)), HANG_GUARD_MS);
      child.once("error", (err) => {
        clearTimeout(timer);
        reject(new Error(`cannot start ${name}: ${err.message}`));
      });
      exited.then((code) => {
        clearTimeout(timer);
        reject(new Error(`${name} ended (code ${code}) before listening\n${output()}`));
      });
      child.stdout.setEncoding("utf8").on("data", (d) => {
        stdout += d;
        const m = /listening (http:\/\/127\.0\.0\.1:\d+)/.exec(stdout);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
    });
    return { base, stop, output };
  } catch (err) {
    await stop();
    throw err;
  }
}

/** The lines of a short hearing as the cloud peer transcribes it when given `HEARING_TRANSCRIPT`. */
export const HEARING_LINES = ["Se abre la sesión.", "Comparece el testigo."];
export const HEARING_TRANSCRIPT = {
  segments: [
    { start: 0, stop: 180, text: HEARING_LINES[0], speaker: 0 },
    { start: 180, stop: 420, text: HEARING_LINES[1], speaker: 1 },
  ],
};

/** The cloud transcription peer with its control calls. */
export async function startCloudPeer() {
  const peer = await startPeer("peer_cloud");
  const post = async (route, body) => {
    const response = await fetch(peer.base + route, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    if (!response.ok) throw new Error(`peer_cloud ${route} answered ${response.status}`);
  };
  return {
    ...peer,
    apiBase: `${peer.base}/api/`,
    /** Merges into the peer's script: status_sequence, transcript, … */
    config: (patch) => post("/_peer/config", patch),
    faults: (list) => post("/_peer/faults", list),
    jobs: async () => (await fetch(`${peer.base}/_peer/jobs`)).json(),
    requests: async () => (await fetch(`${peer.base}/_peer/requests`)).json(),
  };
}
