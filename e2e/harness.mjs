// Test harness: starts the built application's browser front end (`lexora --serve`) with isolated
// user folders, and a headless Chromium that never downloads anything.
//
// LEXORA_BINARY names the executable (default: ../build/lexora, relative to this folder);
// CHROMIUM overrides /usr/bin/chromium.
import { execFile, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp, open, readdir, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));

/**
 * The one time limit of a wait: only a hang takes this long. Every wait of the tests is on a
 * condition (an element, an event, a file, a peer's word); this only ends one that will never be
 * met. It is playwright's default timeout, and the bound of startServedApp, eventually, within and
 * the peers' starts. Alone, the longest of these waits (a cloud run of a few polls, a Chromium's
 * launch) takes some ten seconds, so five minutes stand far above it even on a machine ten times
 * slower or busier.
 */
export const HANG_GUARD_MS = 5 * 60_000;
/** How long a stopped process may take to end on SIGTERM before it is killed (no verdict hangs on it). */
export const STOP_TIMEOUT_MS = 15_000;

export function lexoraBinary() {
  return path.resolve(here, process.env.LEXORA_BINARY || "../build/lexora");
}

/** The application's identifier, which names its configuration folder. */
export const APP_IDENTIFIER = "com.orvanelworks.lexora";

/**
 * The private folders of one start of the application below `root` (its XDG folders, temporary
 * folder and home), made 0700, and its settings file written when `settingsText` is given (a text,
 * or a function of `root` giving it). Returns { dirs, configDir, settingsFile }.
 */
export async function makeUserFolders(root, settingsText) {
  const dirs = {
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_STATE_HOME: path.join(root, "state"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
    TMPDIR: path.join(root, "tmp"),
    HOME: path.join(root, "home"),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true, mode: 0o700 });
  const configDir = path.join(dirs.XDG_CONFIG_HOME, APP_IDENTIFIER);
  const settingsFile = path.join(configDir, "app_config.json");
  if (settingsText !== undefined) {
    await mkdir(configDir, { recursive: true, mode: 0o700 });
    await writeFile(settingsFile, typeof settingsText === "function" ? settingsText(root) : settingsText);
  }
  return { dirs, configDir, settingsFile };
}

/**
 * Starts `lexora --serve` and resolves once it printed its `serving …` line. `settingsText`, when
 * given, is written as the settings file "app_config.json" before the start (a function is given
 * the start's root folder, for settings that name a folder below it); `binary`, when given,
 * is started instead of the build's executable. `restartOf`, when given, is an earlier start that
 * has ended: this one keeps its user folders and its token (and stop() of either removes them).
 * `smallDisks`, when given, is a list of { path, size } (a folder below the start's root, named
 * relative to it, a tmpfs size such as "16m", `inodes` for the most files it holds, and `full: true`
 * for a disk filled before the application starts): each becomes a small disk of its own that only
 * the application sees, in a private mount namespace, to be filled and freed with fillDisk() and
 * freeDisk(), or left without inodes (blocks left, no new file) by fillInodes() and freeInodes(). `mountNamespace`,
 * when given, is a mount namespace to start in (see holdMountNamespace()): a restart that finds
 * the small disks of the start it follows.
 * Returns { url, origin, port, token, root, pid, configDir, settingsFile, home, dataDir, stateDir, exited, stop(), output() }.
 */
export async function startServedApp({ env = {}, args = [], settingsText, binary = lexoraBinary(), restartOf, smallDisks = [], mountNamespace } = {}) {
  const root = restartOf ? restartOf.root : await mkdtemp(path.join(tmpdir(), "lexora-e2e-"));
  const { dirs, configDir, settingsFile } = await makeUserFolders(root, settingsText);
  const token = restartOf ? restartOf.token : randomBytes(16).toString("hex");

  const disks = smallDisks.map(({ path: relative, size, inodes, full = false }) => ({ path: path.join(root, relative), size, inodes, full }));
  for (const disk of disks) await mkdir(disk.path, { recursive: true, mode: 0o700 });
  let [program, programArgs] = disks.length ? onSmallDisks(disks, binary, ["--serve", ...args]) : [binary, ["--serve", ...args]];
  if (mountNamespace) [program, programArgs] = ["nsenter", [`--mount=${mountNamespace}`, "--", program, ...programArgs]];
  const ownMounts = disks.length > 0 || Boolean(mountNamespace);
  const child = spawn(program, programArgs, {
    cwd: dirs.HOME,
    env: { ...process.env, ...dirs, LEXORA_SERVE_TOKEN: token, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (d) => (stderr += d));
  let ended = false;
  const exited = new Promise((resolve) =>
    child.once("exit", (code, signal) => {
      ended = true;
      resolve({ code, signal });
    }),
  );
  const output = () => `--- stdout ---\n${stdout}\n--- stderr ---\n${stderr}`;

  const cleanUp = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      let timer;
      const stopped = await Promise.race([exited, new Promise((resolve) => (timer = setTimeout(resolve, STOP_TIMEOUT_MS, null)))]);
      clearTimeout(timer);
      if (!stopped) {
        child.kill("SIGKILL");
        await exited;
      }
    }
    await rm(root, { recursive: true, force: true });
  };

  let url;
  try {
    url = await new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`${binary} --serve printed no serving line within ${HANG_GUARD_MS} ms\n${output()}`)),
        HANG_GUARD_MS,
      );
      child.once("error", (err) => {
        clearTimeout(timer);
        reject(new Error(`cannot start ${binary}: ${err.message}`));
      });
      exited.then(({ code, signal }) => {
        clearTimeout(timer);
        reject(new Error(`${binary} --serve ended (code ${code}, signal ${signal}) before serving\n${output()}`));
      });
      child.stdout.setEncoding("utf8").on("data", (d) => {
        stdout += d;
        const m = /^serving (http:\/\/127\.0\.0\.1:\d+\/\?token=\S+)$/m.exec(stdout);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
    });
  } catch (err) {
    await cleanUp();
    throw err;
  }

  const parsed = new URL(url);
  if (parsed.searchParams.get("token") !== token) {
    await cleanUp();
    throw new Error(`the serving line names another token than LEXORA_SERVE_TOKEN: ${url}`);
  }
  return {
    url,
    origin: parsed.origin,
    port: Number(parsed.port),
    token,
    root,
    pid: child.pid,
    configDir,
    settingsFile,
    home: dirs.HOME,
    dataDir: path.join(dirs.XDG_DATA_HOME, APP_IDENTIFIER),
    /** Holds the working folders of each day (recordings while they are made). */
    stateDir: path.join(dirs.XDG_STATE_HOME, APP_IDENTIFIER),
    /** Resolves with {code, signal} when the application ends. */
    exited,
    /** Whether the application has not ended yet, as of now (no waiting). */
    running: () => !ended,
    env: { ...dirs, LEXORA_SERVE_TOKEN: token, ...env },
    output,
    stop: cleanUp,
    /** A path as the application sees it (through its own mount namespace when it has small disks). */
    seen: (file) => (ownMounts ? seenBy(child.pid, file) : file),
    /** The small disk at `folder` (a path given in `smallDisks`) as the test reaches it: the disk is the application's alone. */
    diskFolder: (folder) => seenBy(child.pid, path.join(root, folder)),
    /** Fills the small disk at `folder` (a path given in `smallDisks`, as the start names it). */
    fillDisk: (folder) => fillDisk(seenBy(child.pid, path.join(root, folder))),
    /** Frees what fillDisk() took of the small disk at `folder`. */
    freeDisk: (folder) => rm(path.join(seenBy(child.pid, path.join(root, folder)), FILLER_NAME), { force: true }),
    /** Creates empty files on the small disk at `folder` until it makes no more (its blocks stay free). */
    fillInodes: (folder) => fillInodes(seenBy(child.pid, path.join(root, folder))),
    /** Removes what fillInodes() made. */
    freeInodes: (folder) => rm(path.join(seenBy(child.pid, path.join(root, folder)), INODE_FILLERS), { recursive: true, force: true }),
  };
}

const FILLER_NAME = ".e2e-filler";
const INODE_FILLERS = ".e2e-inodes";

/**
 * Keeps the mount namespace of a start with small disks after its process has ended (the disks go
 * with the namespace's last holder), for a restart to find them: startServedApp({ restartOf, mountNamespace: held.path }).
 * `freeDisk(folder)` frees what fillDisk() took there meanwhile; `close()` lets the namespace go.
 */
export async function holdMountNamespace(app) {
  const handle = await open(`/proc/${app.pid}/ns/mnt`, "r");
  const held = `/proc/${process.pid}/fd/${handle.fd}`;
  return {
    path: held,
    freeDisk: (folder) => promisify(execFile)("nsenter", [`--mount=${held}`, "--", "rm", "-f", path.join(app.root, folder, FILLER_NAME)]),
    freeInodes: (folder) => promisify(execFile)("nsenter", [`--mount=${held}`, "--", "rm", "-rf", path.join(app.root, folder, INODE_FILLERS)]),
    close: () => handle.close(),
  };
}

// The program and arguments that run `binary` in a mount namespace of its own in which each disk's
// folder is a tmpfs of its size (filled to its last block when `full`: cat stops at the first
// write the disk refuses). unshare and sh exec in place, so the child's pid is the application's.
function onSmallDisks(disks, binary, args) {
  const mounts = disks
    .map((disk, n) => {
      const inodes = disk.inodes ? `,nr_inodes=${disk.inodes}` : "";
      const mount = `mount -t tmpfs -o size=${disk.size}${inodes},mode=0700 lexora-e2e "$${n + 1}"`;
      return disk.full ? `${mount} && { cat /dev/zero > "$${n + 1}/${FILLER_NAME}" 2>/dev/null; true; }` : mount;
    })
    .join(" && ");
  const script = `${mounts} && shift ${disks.length} && exec "$@"`;
  return ["unshare", ["--mount", "--propagation", "private", "--", "sh", "-c", script, "sh", ...disks.map((d) => d.path), binary, ...args]];
}

// A path as the process `pid` sees it in its own mount namespace.
function seenBy(pid, folder) {
  return `/proc/${pid}/root${folder}`;
}

// Writes one file into the folder until its disk takes no more, in ever smaller pieces.
async function fillDisk(folder) {
  const file = await open(path.join(folder, FILLER_NAME), "a");
  try {
    for (let piece = 1 << 20; piece >= 512; piece >>= 2) {
      const zeros = Buffer.alloc(piece);
      for (;;) {
        try {
          await file.write(zeros);
        } catch (err) {
          if (err.code !== "ENOSPC") throw err;
          break;
        }
      }
    }
  } finally {
    await file.close();
  }
}

// Creates empty files in a folder of its own on the disk until the disk makes no more.
async function fillInodes(folder) {
  const fillers = path.join(folder, INODE_FILLERS);
  await mkdir(fillers, { recursive: true });
  for (let n = 0; ; n += 1) {
    try {
      await (await open(path.join(fillers, String(n)), "wx")).close();
    } catch (err) {
      if (err.code === "ENOSPC") return;
      if (err.code !== "EEXIST") throw err;
    }
  }
}

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
];

/**
 * Launches the system's Chromium with a fresh profile. Returns a browser context whose
 * close() also removes the profile. Each page is its own tab (own session storage).
 */
export async function launchBrowser() {
  const profile = await mkdtemp(path.join(tmpdir(), "lexora-e2e-chromium-"));
  let context;
  try {
    // Playwright passes the profile as --user-data-dir; --headless is in our own arguments.
    context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      headless: false,
      args: CHROMIUM_ARGS,
      timeout: HANG_GUARD_MS,
    });
  } catch (err) {
    await rm(profile, { recursive: true, force: true });
    throw err;
  }
  context.setDefaultTimeout(HANG_GUARD_MS);
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    await rm(profile, { recursive: true, force: true });
  };
  // The persistent context opens with one blank tab; tests open their own.
  for (const page of context.pages()) await page.close();
  return context;
}

/** Collects a page's console errors and uncaught exceptions, for failure messages. */
export function watchPage(page) {
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  page.on("pageerror", (err) => problems.push(`exception: ${err.message}`));
  return problems;
}

/**
 * Resolves once the page's running CSS transitions have ended. A control inside a panel that is
 * still sliding open moves between Playwright's hit check and its click; wait for this first.
 */
export function transitionsSettled(page) {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation instanceof CSSTransition)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
}

/** How eventually polls: every `pollMs` on the clock `now`, giving up after `guardMs`. */
export const EVENTUALLY_TIMING = { pollMs: 50, guardMs: HANG_GUARD_MS, now: () => Date.now() };

function messageOf(err) {
  return err instanceof Error ? err.message : String(err);
}

/**
 * Polls `condition` (every 50 ms, up to HANG_GUARD_MS) until it yields a truthy value and answers
 * that value. For what happens outside the page (a peer, the disk, the keyring); a condition that
 * throws counts as not yet met. `what` names the awaited thing in the timeout error, which gives
 * the last error the condition threw and, where it differs, the first: a browser that died says
 * so ("page crash or hang") only to the first command, later ones fail for other reasons.
 * `timing` replaces parts of EVENTUALLY_TIMING (the harness's own tests hold the clock).
 */
export async function eventually(condition, what, timing = {}) {
  const { pollMs, guardMs, now } = { ...EVENTUALLY_TIMING, ...timing };
  const deadline = now() + guardMs;
  let first;
  let last;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (err) {
      first ??= messageOf(err);
      last = messageOf(err);
    }
    if (now() > deadline) {
      const errors = last === undefined ? "" : ` (last error: ${last}${first !== last ? `; first different error: ${first}` : ""})`;
      throw new Error(`timed out waiting for ${what}${errors}`);
    }
    await new Promise((resolve) => setTimeout(resolve, pollMs));
  }
}

/**
 * Resolves as `promise` does, or fails naming `what` after HANG_GUARD_MS. Its timer ends with it: a
 * timer left running would keep the test file's process alive long after its last test.
 */
export async function within(promise, what) {
  let timer;
  const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), HANG_GUARD_MS)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Holds the page's calls of one command until the test lets them through (a media copy of a large
 * file, say, that keeps a project from existing for a while). Answers { started, release }:
 * `started` resolves once the first such call is made.
 */
export async function holdCommand(page, cmd) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let called;
  const started = new Promise((resolve) => (called = resolve));
  await page.route("**/ipc/invoke", async (route) => {
    if (route.request().postDataJSON()?.cmd !== cmd) return route.fallback();
    called();
    await released;
    await route.continue();
  });
  return { started, release };
}

/**
 * Holds the page's toasts: none times out until `release()` (answered) lets them go on. A toast
 * lives a few seconds, by sonner's timer, and a busy machine may take longer than that between
 * raising a toast and reading it. Sonner stops its toasts' timers while the page is hidden, so the
 * page is told it is (sonner is the only part of the page that asks); nothing else changes, the
 * toasts stand where they stand. Holds count: a check that holds the toasts for itself leaves a
 * test's own hold in place. With `fromLoad`, every later load of the page is held from its start
 * too, before its first toast (a release ends the hold of the current document only).
 */
export async function holdToasts(page, { fromLoad = false } = {}) {
  if (fromLoad) await page.addInitScript(toastHold, 1);
  await page.evaluate(toastHold, 1);
  let released = false;
  return async () => {
    if (released) return;
    released = true;
    await page.evaluate(toastHold, -1);
  };
}

// Runs in the page: adds `change` to the count of holds and tells the page it is hidden while any stands.
function toastHold(change) {
  const holds = Math.max(0, (window.__e2eToastHolds ?? 0) + change);
  window.__e2eToastHolds = holds;
  if (holds > 0) {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
  } else {
    delete document.hidden;
    delete document.visibilityState;
  }
  document.dispatchEvent(new Event("visibilitychange"));
}

/**
 * Stops the page's clock (page.clock.install() before its load): from now on its timers fire only
 * as the test runs them (page.clock.runFor) or lets the clock go on (page.clock.resume). The clock
 * is stopped a hang guard ahead of the test's time, as it must stop ahead of the page's own, which
 * has gone on by however long the machine took to get the call there; timers due meanwhile fire
 * once, as after a wait.
 */
export async function pauseClock(page) {
  await page.clock.pauseAt(Date.now() + HANG_GUARD_MS);
}

/** A command of the backend called as the main window calls it, from outside any page; answers its value. */
export async function invokeBackend(app, cmd, args = {}) {
  const response = await fetch(`${app.origin}/ipc/invoke`, {
    method: "POST",
    headers: { Authorization: `Bearer ${app.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ window: "main", cmd, args }),
  });
  const answer = await response.json();
  if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer.error)}`);
  return answer.value;
}

/** Opens the application's page and waits until it shows and its event stream is up. */
export async function openAppPage(page, app) {
  await page.goto(app.url);
  await page.getByRole("button", { name: "Toggle recents" }).waitFor();
  await page.evaluate(() => window.__LEXORA_BRIDGE__.eventsReady());
}

/** Asks the window to close, as its close button or (with `quit: true`) the tray's Quit does. */
export function requestClose(page, payload = { label: "main" }) {
  return page.evaluate((p) => window.__LEXORA_BRIDGE__.emit("window://close-requested", p), payload);
}

/** The running recording's elapsed time as the page shows it, in seconds. */
export async function shownSeconds(page) {
  const text = await page.locator("time").filter({ hasText: /^\d{2,}:\d{2}$/ }).first().textContent();
  const [minutes, seconds] = text.split(":").map(Number);
  return minutes * 60 + seconds;
}

/** Waits until the page has shown some seconds of the running recording. */
export async function recordFor(page, seconds) {
  await eventually(async () => (await shownSeconds(page)) >= seconds, `${seconds} s of recording`);
}

/** The backend's word on recordings: { running, awaiting }. */
export function recordingState(page) {
  return page.evaluate(() => window.__LEXORA_BRIDGE__.invoke("get_recording_state"));
}

/** Starts a recording from the home screen's record panel; resolves once the backend records. */
export async function startRecording(page) {
  await page.getByRole("button", { name: "Record", exact: true }).click();
  await page.getByRole("button", { name: "Record and transcribe" }).click();
  await page.getByRole("button", { name: "Stop recording" }).waitFor();
  await eventually(async () => (await recordingState(page)).running?.phase === "recording", "the backend's recording");
}

/** A media file's length in seconds, as ffprobe reads it. */
export async function mediaSeconds(file) {
  const { stdout } = await promisify(execFile)("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file]);
  return Number(stdout.trim());
}

/** The saved projects of a projects folder (folders holding "transcript.zuvo.json"): {folder, files, project}. */
export async function savedProjects(projectsFolder) {
  const found = [];
  for (const folder of await readdir(projectsFolder)) {
    const files = await readdir(path.join(projectsFolder, folder));
    if (!files.includes("transcript.zuvo.json")) continue;
    found.push({ folder, files, project: JSON.parse(await readFile(path.join(projectsFolder, folder, "transcript.zuvo.json"), "utf8")) });
  }
  return found;
}

/** The seconds of sound on disk of the application's running recording: its longest capture, by the captures' lengths. */
export async function capturedSeconds(app) {
  const root = app.seen(app.stateDir);
  let longest = 0;
  for (const day of (await readdir(root).catch(() => [])).filter((name) => name.startsWith("zuvo_temp_"))) {
    for (const name of (await readdir(path.join(root, day))).filter((n) => n.endsWith(".wav"))) {
      longest = Math.max(longest, await captureFileSeconds(path.join(root, day, name)));
    }
  }
  return longest;
}

/** The most of a capture's head that is read: its chunks before "data" are a few dozen bytes. */
const WAV_HEAD_BYTES = 4096;

/**
 * A RIFF WAVE file's seconds of samples, counting every byte after its "data" chunk's head. Only
 * the file's head and its length are read (tests poll this while the file grows).
 */
async function captureFileSeconds(file) {
  const handle = await open(file, "r");
  try {
    const { size } = await handle.stat();
    const { buffer: head, bytesRead } = await handle.read(Buffer.alloc(WAV_HEAD_BYTES), 0, WAV_HEAD_BYTES, 0);
    let byteRate = 0;
    for (let at = 12; at + 8 <= bytesRead; ) {
      const id = head.toString("latin1", at, at + 4);
      const chunk = head.readUInt32LE(at + 4);
      if (id === "fmt " && at + 20 <= bytesRead) byteRate = head.readUInt32LE(at + 16);
      if (id === "data") return byteRate ? (size - at - 8) / byteRate : 0;
      at += 8 + chunk + (chunk % 2);
    }
    return 0;
  } finally {
    await handle.close();
  }
}

/** Drops files on the window as the desktop shell reports a drop. */
export function dropFiles(page, paths) {
  return page.evaluate((dropped) => window.__LEXORA_BRIDGE__.emit("window://drag-drop", { paths: dropped }), paths);
}

/** The real yt-dlp, installed where the application keeps its copy. */
export async function installYtdlp(page) {
  const tool = await page.evaluate(async () => {
    const bridge = window.__LEXORA_BRIDGE__;
    const folder = await bridge.invoke("plugin:path|resolve_directory", { directory: "AppLocalData" });
    const arch = await bridge.invoke("plugin:os|arch");
    return `${folder}/${arch === "aarch64" ? "yt-dlp_linux_aarch64" : "yt-dlp_linux"}`;
  });
  await mkdir(path.dirname(tool), { recursive: true });
  await symlink("/usr/bin/yt-dlp", tool);
}
