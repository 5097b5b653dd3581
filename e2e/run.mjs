// Runs the end-to-end files side by side: every tests/*.test.mjs (or the files named on the
// command line), each in a private desktop session of its own (scripts/with-session: X server,
// session bus, keyring, PulseAudio with its virtual microphone) with its own home and temporary
// folder, so that files running together share no display, bus, sound server, keyring or path.
// Files start while the cores they keep busy fit the runner's share of the machine: each file's
// share is the CPU time it took over its wall time, as measured (scripts/with-session reports the
// CPU of the file's whole session: backend, Chromium, X server, sound server). A file that holds a
// line "// e2e-runs-alone: <why>" runs after the others, by itself.
//
//   node run.mjs [--group=side-by-side|alone] [--cores-file=PATH] [--busy-file=PATH] [tests/<file>.test.mjs …]
//
// --group runs only the files that run side by side, or only those that run alone (scripts/test
// runs the first group beside the C++ and unit tests, the second after everything else).
// The share of the machine: the number in the --cores-file, read again before each start (so a
// caller can widen it once its other work is done), else E2E_CORES, else the cores this process
// may use.
// --busy-file: where the runner keeps, as "TENTHS WAITING", the tenths of a core its running files
// keep busy and how many files wait to start, so that a caller can size its own work to what is left.
// E2E_JOBS caps how many files run at once; so does the memory (1.5 GiB a file).
// Prints one line per file as it ends and the whole output of a file that failed (E2E_VERBOSE=1:
// of every file), and keeps each file's output in test-results/<file>.log. Files start longest
// first, by their figures in test-results/durations.json (written by every run) or, before a
// first run, in durations.json (seconds and CPU seconds a file, measured with few files at once);
// a file named in neither starts first and is taken to keep two cores busy. A file's cores come
// from durations.json where it is named there: in a full run a file's wall time grows more than its
// CPU time, so a run's own figures understate its cores, and a runner packing by them would start
// ever more files at once from one run to the next.
import { spawn } from "node:child_process";
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { mkdir, mkdtemp, readdir, readFile, rename, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const WITH_SESSION = path.resolve(here, "../scripts/with-session");
const RESULTS = path.join(here, "test-results");
const LAST_DURATIONS = path.join(RESULTS, "durations.json");
const KNOWN_DURATIONS = path.join(here, "durations.json");

/** What one file may take of the memory at once: its backends, a Chromium and its session. */
const MEMORY_PER_FILE = 1.5 * 2 ** 30;
/** The cores a file never measured is taken to keep busy: a backend, a browser and a session. */
const UNMEASURED_CORES = 2;
/** How often a waiting runner reads its share of the machine again. */
const SHARE_POLL_MS = 1000;
/** A file still running after this long is stopped and fails: only a hang takes so long. */
const FILE_TIMEOUT_MS = 20 * 60_000;
/** A file that ends this long after its last test has left a timer or a handle behind. */
const LINGER_WARNING_S = 10;
const ALONE_MARK = /^\/\/ e2e-runs-alone: (.+)$/m;
const GROUPS = ["side-by-side", "alone"];

function parseArguments(args) {
  const option = (name) => args.find((arg) => arg.startsWith(`--${name}=`))?.slice(name.length + 3);
  const group = option("group");
  if (group !== undefined && !GROUPS.includes(group)) throw new Error(`--group is one of ${GROUPS.join(", ")}, not ${group}`);
  return { group, coresFile: option("cores-file"), busyFile: option("busy-file"), named: args.filter((arg) => !arg.startsWith("--")) };
}

/** The test files, each with the reason it runs alone (null for one that runs side by side). */
async function testFiles(named) {
  const files = named.length
    ? named.map((file) => path.relative(here, path.resolve(file)))
    : (await readdir(path.join(here, "tests"))).filter((name) => name.endsWith(".test.mjs")).sort().map((name) => path.join("tests", name));
  return Promise.all(
    files.map(async (file) => ({ file, alone: ALONE_MARK.exec(await readFile(path.join(here, file), "utf8"))?.[1].trim() ?? null })),
  );
}

async function readJson(file) {
  try {
    return JSON.parse(await readFile(file, "utf8"));
  } catch {
    return {};
  }
}

/** Memory that can be had without swapping: MemAvailable counts the caches the kernel would drop. */
async function availableMemory() {
  const info = /^MemAvailable:\s+(\d+) kB$/m.exec(await readFile("/proc/meminfo", "utf8").catch(() => ""));
  return info ? Number(info[1]) * 1024 : os.freemem();
}

/** The most files at once: E2E_JOBS, else as many as the memory holds. */
async function fileLimit() {
  const asked = Number(process.env.E2E_JOBS);
  if (Number.isInteger(asked) && asked > 0) return asked;
  return Math.max(1, Math.floor((await availableMemory()) / MEMORY_PER_FILE));
}

/** A function that answers the cores the runner may keep busy now (see the head of this file). */
function machineShare(coresFile) {
  const positive = (text) => {
    const value = Number(String(text).trim());
    return Number.isFinite(value) && value > 0 ? value : undefined;
  };
  const fixed = positive(process.env.E2E_CORES) ?? os.availableParallelism();
  if (!coresFile) return () => fixed;
  return () => {
    try {
      return positive(readFileSync(coresFile, "utf8")) ?? fixed;
    } catch {
      return fixed;
    }
  };
}

/** A file's figures: { seconds, cpuSeconds }; older records held the seconds alone. */
function figures(durations, file) {
  const known = durations[file];
  return typeof known === "number" ? { seconds: known } : (known ?? {});
}

/** The cores a file keeps busy while it runs, from its CPU time over its wall time. */
function coresOf({ seconds, cpuSeconds }) {
  return seconds > 0 && cpuSeconds > 0 ? cpuSeconds / seconds : UNMEASURED_CORES;
}

/** Longest first, so that no long file starts last; a file never timed may be long and goes first. */
function longestFirst(files, durations) {
  const estimate = ({ file }) => figures(durations, file).seconds ?? Infinity;
  return [...files].sort((a, b) => estimate(b) - estimate(a) || a.file.localeCompare(b.file));
}

/** The counts of the readable test reporter's closing lines ("ℹ tests 5", "ℹ pass 5", …). */
function counts(output) {
  const found = {};
  for (const [, name, value] of output.matchAll(/^ℹ (tests|pass|fail|cancelled|skipped|todo) (\d+)$/gm)) found[name] = Number(value);
  return found;
}

/** Seconds the file's top-level suites and tests took, as the readable test reporter gives them. */
function testSeconds(output) {
  let ms = 0;
  for (const [, duration] of output.matchAll(/^[✔✖﹣] .*\(([\d.]+)ms\)$/gm)) ms += Number(duration);
  return ms / 1000;
}

/** The files running now: each one's process group and scratch folder. */
const running = new Map();

function stopGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // The group has ended.
  }
}

/** Runs one file in its own session; resolves with { file, ok, seconds, cpuSeconds, output, counts }. */
async function runFile(file) {
  const scratch = await mkdtemp(path.join(os.tmpdir(), "lexora-e2e-file-"));
  const home = path.join(scratch, "home");
  const tmp = path.join(scratch, "tmp");
  await mkdir(home, { mode: 0o700 });
  await mkdir(tmp, { mode: 0o700 });
  const started = Date.now();
  const child = spawn(WITH_SESSION, [process.execPath, "--test", "--test-reporter=spec", file], {
    cwd: here,
    env: { ...process.env, HOME: home, TMPDIR: tmp, NO_COLOR: "1", LEXORA_SESSION_CPU_FILE: path.join(scratch, "cpu") },
    stdio: ["ignore", "pipe", "pipe"],
    // A process group of its own: whatever the file leaves running ends with it.
    detached: true,
  });
  running.set(child, scratch);
  let output = "";
  child.stdout.setEncoding("utf8").on("data", (d) => (output += d));
  child.stderr.setEncoding("utf8").on("data", (d) => (output += d));
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    stopGroup(child, "SIGTERM");
  }, FILE_TIMEOUT_MS);
  const ended = await new Promise((resolve) => {
    child.once("error", (err) => resolve({ error: err.message }));
    child.once("exit", (code, signal) => resolve({ code, signal }));
  });
  const seconds = (Date.now() - started) / 1000;
  clearTimeout(timer);
  stopGroup(child, "SIGKILL");
  running.delete(child);
  const cpuSeconds = Number(await readFile(path.join(scratch, "cpu"), "utf8").catch(() => "")) || undefined;
  await rm(scratch, { recursive: true, force: true });
  if (ended.error) output += `\ncannot start ${WITH_SESSION}: ${ended.error}\n`;
  if (timedOut) output += `\n${file} was stopped after ${FILE_TIMEOUT_MS / 60_000} minutes\n`;
  else if (ended.signal) output += `\n${file} ended by ${ended.signal}\n`;
  return { file, ok: ended.code === 0 && !timedOut, seconds, cpuSeconds, lingered: seconds - testSeconds(output), output, counts: counts(output) };
}

/**
 * Runs `files` in their order, starting the next whenever its cores fit beside those of the files
 * running (or nothing runs), at most `limit` at once; `onDone` hears of each as it ends.
 */
async function runPool(files, { share, limit, coresFor, onBusy = () => {} }, onDone) {
  const queue = files.map((f) => ({ ...f, cores: coresFor(f.file) }));
  const results = [];
  if (!queue.length) return results;
  let runningFiles = 0;
  let busyCores = 0;
  let peakCores = 0;
  await new Promise((resolve) => {
    const startWhatFits = () => {
      const cores = share();
      while (queue.length && runningFiles < limit && (runningFiles === 0 || busyCores + queue[0].cores <= cores + 1e-6)) {
        const next = queue.shift();
        runningFiles += 1;
        busyCores += next.cores;
        peakCores = Math.max(peakCores, busyCores);
        onBusy(busyCores, queue.length);
        runFile(next.file).then(async (result) => {
          runningFiles -= 1;
          busyCores -= next.cores;
          onBusy(busyCores, queue.length);
          results.push(result);
          await onDone(result);
          if (!queue.length && runningFiles === 0) {
            clearInterval(poll);
            resolve();
          } else startWhatFits();
        });
      }
    };
    // The share may widen while files wait.
    const poll = setInterval(startWhatFits, SHARE_POLL_MS);
    startWhatFits();
  });
  results.peakCores = peakCores;
  return results;
}

function describeCounts(c) {
  const parts = [`${c.pass ?? 0}/${c.tests ?? "?"} passed`];
  for (const name of ["fail", "cancelled", "skipped", "todo"]) if (c[name]) parts.push(`${c[name]} ${name}`);
  return parts.join(", ");
}

/** Keeps the durations of the files that passed, for the next run's order, and forgets removed files. */
async function saveDurations(previous, results) {
  const existing = new Set((await readdir(path.join(here, "tests"))).map((name) => path.join("tests", name)));
  const next = Object.fromEntries(Object.entries(previous).filter(([file]) => existing.has(file)));
  for (const r of results) {
    if (!r.ok) continue;
    next[r.file] = { seconds: Math.round(r.seconds * 10) / 10 };
    if (r.cpuSeconds) next[r.file].cpuSeconds = Math.round(r.cpuSeconds * 10) / 10;
  }
  const sorted = Object.fromEntries(Object.entries(next).sort(([a], [b]) => a.localeCompare(b)));
  await writeFile(`${LAST_DURATIONS}.new`, `${JSON.stringify(sorted, null, 2)}\n`);
  await rename(`${LAST_DURATIONS}.new`, LAST_DURATIONS);
}

async function main() {
  const { group, coresFile, busyFile, named } = parseArguments(process.argv.slice(2));
  const files = await testFiles(named);
  const lastDurations = await readJson(LAST_DURATIONS);
  const knownDurations = await readJson(KNOWN_DURATIONS);
  const durations = { ...knownDurations, ...lastDurations };
  const ordered = longestFirst(files, durations);
  // A file's cores as durations.json holds them, else as the last run measured them (see the head of this file).
  const coresFor = (file) => {
    const known = figures(knownDurations, file);
    return coresOf(known.cpuSeconds ? known : figures(durations, file));
  };
  const together = group === "alone" ? [] : ordered.filter((f) => !f.alone);
  const alone = group === "side-by-side" ? [] : ordered.filter((f) => f.alone);
  const total = together.length + alone.length;
  const share = machineShare(coresFile);
  const limit = await fileLimit();
  await mkdir(RESULTS, { recursive: true });

  if (total === 0) {
    console.log(`end-to-end: no file ${group === "alone" ? "runs alone" : "to run"}`);
    return;
  }
  console.log(
    `end-to-end: ${together.length} files side by side on ${share()} cores (at most ${limit} files at once); ` +
      `${alone.length} alone after them`,
  );
  for (const { file, alone: why } of alone) console.log(`  alone: ${file} — ${why}`);

  const verbose = process.env.E2E_VERBOSE === "1";
  let done = 0;
  const report = async (result) => {
    done += 1;
    const mark = result.ok ? "ok  " : "FAIL";
    const cpu = result.cpuSeconds ? `, ${result.cpuSeconds.toFixed(0)} s CPU` : "";
    console.log(`[${done}/${total}] ${mark} ${result.file} ${result.seconds.toFixed(1)} s${cpu} (${describeCounts(result.counts)})`);
    if (result.lingered > LINGER_WARNING_S) {
      console.log(`    note: it ended ${result.lingered.toFixed(0)} s after its last test; a timer or a handle kept it running`);
    }
    if (!result.ok || verbose) console.log(result.output.replace(/^/gm, "    "));
    await writeFile(path.join(RESULTS, `${path.basename(result.file)}.log`), result.output);
  };

  const started = Date.now();
  const onBusy = (cores, waiting) => {
    if (!busyFile) return;
    // Whole, never half written: the caller reads it at any time.
    writeFileSync(`${busyFile}.new`, `${Math.ceil(cores * 10 - 1e-6)} ${waiting}\n`);
    renameSync(`${busyFile}.new`, busyFile);
  };
  const side = await runPool(together, { share, limit, coresFor, onBusy }, report);
  const results = [...side, ...(await runPool(alone, { share, limit: 1, coresFor }, report))];
  const wall = (Date.now() - started) / 1000;
  await saveDurations(lastDurations, results);

  const failed = results.filter((r) => !r.ok);
  const tests = results.reduce((sum, r) => sum + (r.counts.tests ?? 0), 0);
  const fileSeconds = results.reduce((sum, r) => sum + r.seconds, 0);
  const cpuSeconds = results.reduce((sum, r) => sum + (r.cpuSeconds ?? 0), 0);
  console.log(
    `\nend-to-end: ${results.length - failed.length}/${results.length} files passed, ${tests} tests, ` +
      `${wall.toFixed(0)} s wall time (${fileSeconds.toFixed(0)} s of files, ${cpuSeconds.toFixed(0)} s CPU; ` +
      `up to ${(side.peakCores ?? 0).toFixed(1)} cores' worth at once)`,
  );
  for (const r of [...results].sort((a, b) => b.seconds - a.seconds)) {
    const cpu = r.cpuSeconds ? `${r.cpuSeconds.toFixed(0).padStart(5)} s CPU` : "";
    console.log(`  ${r.seconds.toFixed(1).padStart(6)} s ${cpu}  ${r.ok ? "ok  " : "FAIL"} ${r.file}`);
  }
  if (failed.length) console.log(`failed: ${failed.map((r) => r.file).join(" ")}`);
  process.exitCode = failed.length ? 1 : 0;
}

// Interrupted, the runner ends every file's session (whose own clean-up stops its daemons) and
// removes the files' scratch folders.
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, async () => {
    const [children, scratches] = [[...running.keys()], [...running.values()]];
    for (const child of children) stopGroup(child, "SIGTERM");
    const ended = Promise.all(children.map((child) => new Promise((resolve) => (child.exitCode ?? child.signalCode) !== null ? resolve() : child.once("exit", resolve))));
    await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 5000))]);
    for (const child of children) stopGroup(child, "SIGKILL");
    await Promise.all(scratches.map((scratch) => rm(scratch, { recursive: true, force: true, maxRetries: 3 })));
    process.exit(130);
  });
}

await main();
