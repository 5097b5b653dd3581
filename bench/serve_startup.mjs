// Start-up time and idle memory of `lexora --serve` with headless Chromium (run by bench_startup;
// alone: `node bench/serve_startup.mjs [--runs N] [--idle SECONDS]` inside scripts/with-session).
//
// Chromium starts first and is not timed. The clock runs from the start of `lexora --serve` until
// the page's root element (#root, else <body>) has content. After the last run the program idles,
// then prints RSS and PSS (/proc/PID/smaps_rollup) of the lexora process with its children, and of
// Chromium's processes for comparison.
import { randomBytes } from "node:crypto";
import { readFileSync, readdirSync } from "node:fs";
import { performance } from "node:perf_hooks";
import { setTimeout as sleep } from "node:timers/promises";
import { launchBrowser, startServedApp } from "../e2e/harness.mjs";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? Number(process.argv[at + 1]) : fallback;
}
const runs = Math.max(1, option("--runs", 3));
const idleSeconds = Math.max(0, option("--idle", 10));

function read(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
}

function processes() {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`);
    const close = stat.lastIndexOf(")");
    if (close < 0) continue;
    out.push({ pid: Number(name), ppid: Number(stat.slice(close + 2).split(" ")[1]) });
  }
  return out;
}

function tree(root, all) {
  const pids = [root];
  for (let i = 0; i < pids.length; i++) for (const p of all) if (p.ppid === pids[i]) pids.push(p.pid);
  return pids;
}

function memory(pid) {
  const rollup = read(`/proc/${pid}/smaps_rollup`);
  const field = (f) => Number((new RegExp(`^${f}:\\s+(\\d+)`, "m").exec(rollup) || [0, 0])[1]);
  return { pid, name: read(`/proc/${pid}/comm`).trim(), rss: field("Rss"), pss: field("Pss") };
}

function printMemory(title, pids) {
  console.log(`${title} after ${idleSeconds} s idle (from /proc/PID/smaps_rollup):`);
  console.log(`  ${"pid".padEnd(8)} ${"process".padEnd(24)} ${"RSS MB".padStart(10)} ${"PSS MB".padStart(10)}`);
  let rss = 0;
  let pss = 0;
  for (const m of pids.map(memory)) {
    if (!m.name) continue;
    console.log(`  ${String(m.pid).padEnd(8)} ${m.name.padEnd(24)} ${(m.rss / 1024).toFixed(1).padStart(10)} ${(m.pss / 1024).toFixed(1).padStart(10)}`);
    rss += m.rss;
    pss += m.pss;
  }
  console.log(`  ${"total".padEnd(33)} ${(rss / 1024).toFixed(1).padStart(10)} ${(pss / 1024).toFixed(1).padStart(10)}`);
}

// The served process, found by a marker in its environment.
function pidWithMarker(marker) {
  for (const p of processes()) if (read(`/proc/${p.pid}/environ`).split("\0").includes(marker)) return p.pid;
  return null;
}

const browser = await launchBrowser();
const times = [];
let failed = false;
try {
  for (let run = 1; run <= runs; run++) {
    const marker = `LEXORA_BENCH_RUN=${randomBytes(8).toString("hex")}`;
    const t0 = performance.now();
    const app = await startServedApp({ env: { LEXORA_BENCH_RUN: marker.split("=")[1] } });
    const serving = performance.now() - t0;
    const page = await browser.newPage();
    try {
      await page.goto(app.url);
      await page.waitForFunction(() => {
        const root = document.getElementById("root") || document.body;
        return root && root.childElementCount > 0;
      });
      const ready = performance.now() - t0;
      times.push(ready);
      console.log(`serve run ${run}: serving line ${serving.toFixed(0)} ms, page root has content ${ready.toFixed(0)} ms`);
      if (run === runs) {
        await sleep(idleSeconds * 1000);
        const all = processes();
        const appPid = pidWithMarker(marker);
        const appTree = appPid ? tree(appPid, all) : [];
        printMemory("serve: lexora --serve memory", appTree);
        const ours = new Set(appTree);
        printMemory("serve: Chromium memory (for comparison)", tree(process.pid, all).filter((p) => p !== process.pid && !ours.has(p)));
      }
    } catch (err) {
      failed = true;
      console.log(`serve run ${run} failed: ${err.message}\n${app.output()}`);
    } finally {
      await page.close();
      await app.stop();
    }
  }
} finally {
  await browser.close();
}
times.sort((a, b) => a - b);
console.log(`serve start-up, process start to page content: median ${times.length ? times[times.length >> 1].toFixed(0) : "-"} ms (${times.length} runs)`);
process.exit(failed ? 1 : 0);
