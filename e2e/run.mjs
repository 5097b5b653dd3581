// Runs the end-to-end files side by side: every tests/*.test.mjs (or the files named on the
// command line), each in a private desktop session of its own (scripts/with-session: X server,
// session bus, keyring, PulseAudio with its virtual microphone) with its own home and temporary
// folder, so that files running together share no display, bus, sound server, keyring or path.
// As many files run at once as the machine's cores allow within its memory (E2E_JOBS sets the
// number). A file that holds a line "// e2e-runs-alone: <why>" runs after the others, by itself.
//
// Prints one line per file as it ends and the whole output of a file that failed (E2E_VERBOSE=1:
// of every file); keeps each file's output in test-results/<file>.log and its duration in
// test-results/durations.json, which orders the next run longest first.
import { spawn } from "node:child_process";
import { mkdir, mkdtemp, readdir, readFile, rename, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const WITH_SESSION = path.resolve(here, "../scripts/with-session");
const RESULTS = path.join(here, "test-results");
const DURATIONS = path.join(RESULTS, "durations.json");

/** What one file may take of the memory at once: its backends, a Chromium and its session. */
const MEMORY_PER_FILE = 1.5 * 2 ** 30;
/** A file still running after this long is stopped and fails: only a hang takes so long. */
const FILE_TIMEOUT_MS = 20 * 60_000;
const ALONE_MARK = /^\/\/ e2e-runs-alone: (.+)$/m;

/** The test files to run with, for each, the reason it runs alone (or null). */
async function testFiles(named) {
  const files = named.length
    ? named.map((file) => path.relative(here, path.resolve(file)))
    : (await readdir(path.join(here, "tests"))).filter((name) => name.endsWith(".test.mjs")).sort().map((name) => path.join("tests", name));
  return Promise.all(
    files.map(async (file) => {
      const text = await readFile(path.join(here, file), "utf8");
      return { file, alone: ALONE_MARK.exec(text)?.[1].trim() ?? null, size: (await stat(path.join(here, file))).size };
    }),
  );
}

/** Memory that can be had without swapping: MemAvailable counts the caches the kernel would drop. */
async function availableMemory() {
  const info = /^MemAvailable:\s+(\d+) kB$/m.exec(await readFile("/proc/meminfo", "utf8").catch(() => ""));
  return info ? Number(info[1]) * 1024 : os.freemem();
}

async function jobCount() {
  const asked = Number(process.env.E2E_JOBS);
  if (Number.isInteger(asked) && asked > 0) return asked;
  return Math.max(1, Math.min(os.availableParallelism(), Math.floor((await availableMemory()) / MEMORY_PER_FILE)));
}

async function readDurations() {
  try {
    return JSON.parse(await readFile(DURATIONS, "utf8"));
  } catch {
    return {};
  }
}

/**
 * Longest first, so that no long file starts last: by the durations of earlier runs; a file
 * never timed goes first (it may be long), larger files before smaller ones.
 */
function longestFirst(files, durations) {
  const estimate = ({ file }) => durations[file] ?? Infinity;
  return [...files].sort((a, b) => estimate(b) - estimate(a) || b.size - a.size);
}

/** The counts of the spec reporter's closing lines ("ℹ tests 5", "ℹ pass 5", …). */
function counts(output) {
  const found = {};
  for (const [, name, value] of output.matchAll(/^ℹ (tests|pass|fail|cancelled|skipped|todo) (\d+)$/gm)) found[name] = Number(value);
  return found;
}

const running = new Set();

/** Runs one file in its own session; resolves with { file, ok, seconds, output, counts }. */
async function runFile(file) {
  const scratch = await mkdtemp(path.join(os.tmpdir(), "lexora-e2e-file-"));
  const home = path.join(scratch, "home");
  const tmp = path.join(scratch, "tmp");
  await mkdir(home, { mode: 0o700 });
  await mkdir(tmp, { mode: 0o700 });
  const started = Date.now();
  const child = spawn(WITH_SESSION, [process.execPath, "--test", "--test-reporter=spec", file], {
    cwd: here,
    env: { ...process.env, HOME: home, TMPDIR: tmp, FORCE_COLOR: "0", NO_COLOR: "1" },
    stdio: ["ignore", "pipe", "pipe"],
    // A process group of its own: whatever the file leaves running is stopped with it.
    detached: true,
  });
  running.add(child);
  let output = "";
  child.stdout.setEncoding("utf8").on("data", (d) => (output += d));
  child.stderr.setEncoding("utf8").on("data", (d) => (output += d));
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    stopGroup(child, "SIGTERM");
  }, FILE_TIMEOUT_MS);
  const code = await new Promise((resolve) => {
    child.once("error", (err) => {
      output += `cannot start ${WITH_SESSION}: ${err.message}\n`;
      resolve(-1);
    });
    child.once("exit", (status, signal) => resolve(status ?? signal));
  });
  clearTimeout(timer);
  stopGroup(child, "SIGKILL");
  running.delete(child);
  // Its output may still be on its way while the pipes close.
  await new Promise((resolve) => setTimeout(resolve, 50));
  await rm(scratch, { recursive: true, force: true });
  if (timedOut) output += `\n${file} was stopped after ${FILE_TIMEOUT_MS / 60_000} minutes\n`;
  return { file, ok: code === 0 && !timedOut, seconds: (Date.now() - started) / 1000, output, counts: counts(output) };
}

function stopGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // The group has ended.
  }
}

/** Runs `files` with at most `jobs` at once; `onDone` hears of each as it ends. */
async function runPool(files, jobs, onDone) {
  const queue = [...files];
  const results = [];
  const worker = async () => {
    for (let next = queue.shift(); next; next = queue.shift()) {
      const result = await runFile(next.file);
      results.push(result);
      onDone(result);
    }
  };
  await Promise.all(Array.from({ length: Math.min(jobs, files.length) }, worker));
  return results;
}

function describeCounts(c) {
  const parts = [`${c.pass ?? 0}/${c.tests ?? "?"} passed`];
  for (const name of ["fail", "cancelled", "skipped", "todo"]) if (c[name]) parts.push(`${c[name]} ${name}`);
  return parts.join(", ");
}

async function main() {
  const files = await testFiles(process.argv.slice(2));
  const durations = await readDurations();
  const ordered = longestFirst(files, durations);
  const together = ordered.filter((f) => !f.alone);
  const alone = ordered.filter((f) => f.alone);
  const jobs = await jobCount();
  await mkdir(RESULTS, { recursive: true });

  console.log(`${files.length} files: ${together.length} side by side, ${jobs} at once; ${alone.length} alone after them`);
  for (const { file, alone: why } of alone) console.log(`  alone: ${file} — ${why}`);

  const verbose = process.env.E2E_VERBOSE === "1";
  let done = 0;
  const report = (result) => {
    done += 1;
    const mark = result.ok ? "ok  " : "FAIL";
    console.log(`[${done}/${files.length}] ${mark} ${result.file} ${result.seconds.toFixed(1)} s (${describeCounts(result.counts)})`);
    if (!result.ok || verbose) console.log(result.output.replace(/^/gm, "    "));
    writeFile(path.join(RESULTS, `${path.basename(result.file)}.log`), result.output).catch(() => {});
  };

  const started = Date.now();
  const results = [...(await runPool(together, jobs, report)), ...(await runPool(alone, 1, report))];
  const wall = (Date.now() - started) / 1000;

  const next = { ...durations };
  for (const r of results) if (r.ok) next[r.file] = Math.round(r.seconds * 10) / 10;
  await writeFile(`${DURATIONS}.new`, `${JSON.stringify(next, null, 2)}\n`);
  await rename(`${DURATIONS}.new`, DURATIONS);

  const failed = results.filter((r) => !r.ok);
  const tests = results.reduce((sum, r) => sum + (r.counts.tests ?? 0), 0);
  const sum = results.reduce((s, r) => s + r.seconds, 0);
  console.log(`\nend-to-end: ${results.length - failed.length}/${results.length} files passed, ${tests} tests, ` +
    `${wall.toFixed(0)} s wall time (${sum.toFixed(0)} s of files, ${jobs} at once)`);
  for (const r of [...results].sort((a, b) => b.seconds - a.seconds)) {
    console.log(`  ${r.seconds.toFixed(1).padStart(6)} s  ${r.ok ? "ok  " : "FAIL"} ${r.file}`);
  }
  if (failed.length) console.log(`failed: ${failed.map((r) => r.file).join(" ")}`);
  process.exitCode = failed.length ? 1 : 0;
}

for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, () => {
    for (const child of running) stopGroup(child, "SIGTERM");
    process.exit(130);
  });
}

await main();
