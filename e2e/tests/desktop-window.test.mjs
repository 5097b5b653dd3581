// The desktop window as a user meets it: the real application in its WebKitGTK window, driven
// through WebKitGTK's WebDriver (see ../desktop.mjs), where the engines differ from Chromium's:
// files dragged from another program onto the window, the real file chooser, the player and the
// success sound at the sound server, the clipboard, a link handed to the desktop's browser and a
// notification at the session bus's notification server; and one whole journey from an imported
// file to its DOCX and PDF.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, afterEach, before, describe, test } from "node:test";
import { HANG_GUARD_MS, eventually } from "../harness.mjs";
import { startDesktopApp } from "../desktop.mjs";
import { HEARING_LINES, HEARING_TRANSCRIPT, startCloudPeer } from "../peers.mjs";
import { writeProject } from "../transcriptProjects.mjs";
import { MONITOR_RATE, SEEKING_STANDING_SECONDS, STANDING_SECONDS, listenToSpeakers, makeLongMedia, openProjectWithMedia, playerElementState, playerReaches } from "../playerAtSpeakers.mjs";

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const DESKTOP_PEERS = path.join(here, "..", "desktop_peers.py");

async function makeAudio(file, seconds = 5) {
  await run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`, "-ac", "1", "-ar", "16000", "-y", file]);
}

function xdotool(...args) {
  return run("xdotool", args, { timeout: HANG_GUARD_MS });
}

/** A program of desktop_peers.py, its output lines gathered as they come. */
function startDesktopPeer(...args) {
  const child = spawn("/usr/bin/python3", [DESKTOP_PEERS, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  const lines = [];
  let errors = "";
  let rest = "";
  child.stdout.setEncoding("utf8").on("data", (d) => {
    rest += d;
    const parts = rest.split("\n");
    rest = parts.pop();
    lines.push(...parts);
  });
  child.stderr.setEncoding("utf8").on("data", (d) => (errors += d));
  return {
    lines,
    said: (line) => eventually(() => lines.includes(line), `${args[0]} to say ${line}${errors ? ` (${errors})` : ""}`),
    stop: () => child.kill(),
  };
}

/** The text on the clipboard of the session's display, as another program reads it. */
async function clipboardText() {
  const { stdout } = await run("/usr/bin/python3", [DESKTOP_PEERS, "clipboard"], { timeout: HANG_GUARD_MS });
  return JSON.parse(stdout);
}

async function docxParagraphs(file) {
  const script = "import docx, json, sys\nprint(json.dumps([p.text for p in docx.Document(sys.argv[1]).paragraphs]))";
  const { stdout } = await run("/usr/bin/python3", ["-c", script, file]);
  return JSON.parse(stdout);
}

async function pdfText(file) {
  const { stdout } = await run("pdftotext", ["-layout", file, "-"]);
  return stdout;
}

/** Whether a window titled `title` is shown on the display. */
async function windowShown(title) {
  const { stdout } = await xdotool("search", "--onlyvisible", "--name", `^${title}$`).catch(() => ({ stdout: "" }));
  return stdout.trim() !== "";
}

/**
 * Answers the file chooser titled `title` as a user does with the keyboard: the location typed
 * (an open dialog's address bar, a save dialog's name field, which takes a whole path) and Enter,
 * pressed again while the chooser stays (the first may only close the completion of the path).
 * xdotool presses a key at the focused chooser through the X server but releases it as an event
 * sent to the chooser's window; when Enter has closed the chooser by then, that release is refused
 * and the key stays down at the server, so it is released there each time.
 */
async function answerFileChooser(title, file) {
  const dialog = await eventually(async () => {
    const { stdout } = await xdotool("search", "--sync", "--onlyvisible", "--name", `^${title}$`);
    const found = stdout.trim().split("\n")[0];
    // A window just shown may not take the focus yet (X's BadMatch): found again and retried.
    await xdotool("windowfocus", "--sync", found);
    return found;
  }, `the ${title} dialog to take the focus`);
  await xdotool("key", "--window", dialog, "--clearmodifiers", title === "Open File" ? "ctrl+l" : "ctrl+a");
  await xdotool("type", "--window", dialog, "--delay", "5", file);
  await eventually(async () => {
    if (!(await windowShown(title))) return true;
    try {
      await xdotool("key", "--window", dialog, "Return");
    } finally {
      await xdotool("keyup", "Return");
    }
    return !(await windowShown(title));
  }, `the ${title} dialog to take ${file}`);
}

/**
 * Drags `files` from another program's window onto the application's window with the pointer, as
 * a person does: over the window, which answers that it takes them, and only then let go (GTK's
 * drag source cancels a release that comes before the window's answer). Fails at once, with what
 * the drag source saw, when the drop is not taken.
 * The window is placed at the screen's left, the drag source beside it.
 */
async function dragOntoWindow(session, files) {
  await session.command("POST", "/window/rect", { x: 0, y: 0, width: 1000, height: 800 });
  const source = startDesktopPeer("drag", "1300", "100", ...files);
  const seen = () => `the drag source saw: ${source.lines.join(" | ")}`;
  const awaitLine = (prefixes, what) => eventually(() => source.lines.find((line) => prefixes.some((p) => line.startsWith(p))), what);
  try {
    await source.said("ready");
    await xdotool("mousemove", "--sync", "1380", "150");
    await xdotool("mousedown", "1");
    const deadline = Date.now() + HANG_GUARD_MS;
    for (let step = 0; !source.lines.includes("begun"); step++) {
      if (Date.now() > deadline) throw new Error("the drag never began");
      await xdotool("mousemove", String(1380 + (step % 2 ? 20 : -20)), String(150 + (step % 5)));
    }
    await xdotool("mousemove", "700", "400");
    const answer = await awaitLine(["status copy", "ended"], "the window to take the files");
    assert.equal(answer, "status copy", `the drag ended before the window took the files; ${seen()}`);
    await xdotool("mouseup", "1");
    const end = await awaitLine(["ended"], "the drag to end");
    assert.equal(end, "ended: taken", `the drop was not taken; ${seen()}`);
  } finally {
    source.stop();
  }
}

/**
 * In the page: every toast shown that covers a control shown (the page's, or an open modal
 * dialog's: what the dialog hides from assistive technology is no control), and every toast that
 * stays (it has a dismiss button) shown on a dialog; as lines, [] when none.
 */
function toastsInTheWay() {
  const CONTROLS = "button, a[href], input, select, textarea, [role=button], [role=link], [role=switch], [role=tab], [role=radio], [role=slider], [role=combobox], [role=menuitem]";
  const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const toasts = [...document.querySelectorAll("[data-sonner-toast]")].filter(
    (toast) => getComputedStyle(toast).opacity === "1" && toast.checkVisibility({ visibilityProperty: true }),
  );
  const controls = [...document.querySelectorAll(CONTROLS)].filter(
    (control) => !control.closest("[data-sonner-toaster], [aria-hidden=true]") && control.checkVisibility() && control.getBoundingClientRect().width > 0,
  );
  const dialogs = [...document.querySelectorAll("[role=dialog], [role=alertdialog]")];
  const found = [];
  for (const toast of toasts) {
    const box = toast.getBoundingClientRect();
    for (const control of controls.filter((candidate) => meet(box, candidate.getBoundingClientRect()))) {
      found.push(`toast "${toast.textContent.slice(0, 30)}" covers "${control.getAttribute("aria-label") ?? control.textContent.trim().slice(0, 30)}"`);
    }
    const lasting = toast.querySelector("[data-close-button]") !== null;
    if (lasting) for (const dialog of dialogs.filter((candidate) => meet(box, candidate.getBoundingClientRect()))) found.push(`toast "${toast.textContent.slice(0, 30)}" stands on dialog "${dialog.getAttribute("aria-labelledby")}"`);
  }
  return found;
}

/** Keeps the player's time events ({seconds, playing}) in the page, as the transcript hears them. */
function recordPlayerTimes(session) {
  return session.execute(() => {
    window.__playerTimes = [];
    window.addEventListener("zuvo:player-time", (e) => window.__playerTimes.push(e.detail));
  });
}

describe("the desktop window", () => {
  let cloud;
  let app;
  let scratch;
  let mediaFolder;
  let longMedia;

  before(async () => {
    cloud = await startCloudPeer();
    mediaFolder = await mkdtemp(path.join(tmpdir(), "lexora-e2e-desktop-media-"));
    const made = await makeLongMedia(mediaFolder, ["two hours.mp3", "two hours.mkv", "wide.wav", "camera.mxf"]);
    longMedia = { mp3: made["two hours.mp3"], mkv: made["two hours.mkv"], wav: made["wide.wav"], mxf: made["camera.mxf"] };
  });
  afterEach(async () => {
    await app?.stop();
    app = undefined;
    if (scratch) await rm(scratch, { recursive: true, force: true });
    scratch = undefined;
    await fetch(`${cloud.base}/_peer/reset`, { method: "POST", body: "{}" });
  });
  after(async () => {
    await cloud?.stop();
    if (mediaFolder) await rm(mediaFolder, { recursive: true, force: true });
  });

  /**
   * A test whose failure says what the user would have seen: the display's picture (kept in
   * test-results/), the files under the test's scratch folder and the end of the application's output.
   */
  function userTest(name, body) {
    test(name, async () => {
      try {
        await body();
      } catch (err) {
        err.message += `\n${await whatWasShown(name)}`;
        throw err;
      }
    });
  }

  async function whatWasShown(name) {
    const picture = path.join(here, "..", "test-results", `desktop-window-${name.replace(/\W+/g, "-").slice(0, 60)}.png`);
    const shot = await run("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "x11grab", "-i", process.env.DISPLAY, "-frames:v", "1", "-y", picture]).then(
      () => `the display: ${picture}`,
      (err) => `no picture of the display: ${err.message}`,
    );
    const files = scratch ? await run("find", [scratch]).then(({ stdout }) => stdout, (err) => err.message) : "";
    const page = await app?.session
      .execute(() => ({
        dialogs: [...document.querySelectorAll("[role=dialog], [role=alertdialog]")].map((d) => `${d.getAttribute("aria-labelledby")}: ${d.textContent.slice(0, 60)}`),
        bodyStyle: document.body.getAttribute("style"),
        focused: document.activeElement?.outerHTML.slice(0, 120),
      }))
      .then((state) => JSON.stringify(state, null, 1), (err) => err.message);
    const output = (app?.output() ?? "").split("\n").slice(-200).join("\n");
    return `${shot}\n--- the page ---\n${page}\n--- files under the scratch folder ---\n${files}${output}`;
  }

  async function start(settings = {}, env = {}, prepare = undefined) {
    scratch = await mkdtemp(path.join(tmpdir(), "lexora-e2e-desktop-files-"));
    await cloud.config({ transcript: HEARING_TRANSCRIPT });
    app = await startDesktopApp({
      settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": path.join(scratch, "projects"), ...settings }),
      env: { CLOUD_API_BASE: cloud.apiBase, LEXORA_CLOUD_KEY: "", ...env },
      prepare,
    });
    return app.session;
  }

  userTest("files dragged onto the window are sent as a batch, whose end is notified and sounded", async () => {
    const notifications = startDesktopPeer("notifications");
    const speakers = listenToSpeakers();
    try {
      await notifications.said("ready");
      const session = await start({ "transcription.soundOnFinish": true, "transcription.focusOnFinish": false });
      await mkdir(path.join(scratch, "in"));
      const files = [path.join(scratch, "in", "hearing a.wav"), path.join(scratch, "in", "hearing b.wav")];
      for (const file of files) await makeAudio(file, 2);

      await dragOntoWindow(session, files);
      const consent = await session.getByRole("dialog", "These 2 files will be sent to the cloud");
      await consent.clickRole("button", "Send and transcribe");
      await session.getByRole("region", /^Batch finished · 2 files in \d+ min$/);

      const shown = () => notifications.lines.filter((line) => line.startsWith("{")).map((line) => JSON.parse(line));
      const [notice] = await eventually(() => shown().length > 0 && shown(), "a notification");
      assert.equal(notice.title, "Batch finished");
      assert.equal(notice.body, "2 files transcribed");
      // The success sound comes out of the sound server's speakers.
      await eventually(() => speakers.heard(), "the success sound at the speakers");
    } finally {
      notifications.stop();
      speakers.stop();
    }
  });

  userTest("a file picked in the open dialog is transcribed, played from the bar and a line, copied, and saved as DOCX and PDF", async () => {
    const session = await start({ "transcription.soundOnFinish": false });
    const media = path.join(scratch, "hearing.wav");
    // Long enough that no wait of the checks below lets it play to its end (which would turn Pause
    // back into Play).
    await makeAudio(media, 40);
    const saved = path.join(scratch, "saved");
    await mkdir(saved);

    // Import through the real file chooser, consent, transcription by the cloud peer.
    await session.clickRole("button", /Drop audio, video or a folder here/);
    await answerFileChooser("Open File", media);
    const consent = await session.getByRole("dialog", "This audio will be sent to the cloud");
    await consent.clickRole("button", "Send and transcribe");
    await session.getByText(HEARING_LINES[1]);

    // The saved project, opened from the recents.
    const recents = await session.getByRole("navigation", "Recents");
    await recents.clickRole("button", /^File-hearing/);
    await session.getByRole("heading", "File-hearing");
    await recordPlayerTimes(session);

    // Its audio shows its length, plays, and seeks from the bar.
    await session.getByText("0:40");
    await session.clickRole("button", "Play");
    await session.getByRole("button", "Pause");
    await session.waitInPage(() => window.__playerTimes.some((t) => t.playing && t.seconds > 0.3), "the time to advance");
    await session.clickRole("button", "Pause");
    await session.getByRole("button", "Play");
    await session.clickAt(await session.getByRole("slider", "Seek"), 0.7);
    await session.waitInPage(() => Math.abs(window.__playerTimes.at(-1)?.seconds - 28) < 1, "the seek to 28 s");

    // A line plays from its start, 1.8 s: back from 28 s, and never before its start.
    const transcript = await session.getByRole("list", "Transcript");
    const seekedFrom = await session.execute(() => window.__playerTimes.length);
    await transcript.clickRole("button", "Play from 00:01");
    await session.waitInPage(
      (from) => {
        const since = window.__playerTimes.slice(from).map((t) => t.seconds);
        return window.__playerTimes.slice(from).some((t) => t.playing) && Math.min(...since) < 27 && since.every((s) => s >= 1.75);
      },
      "playing from 1.8 s",
      seekedFrom,
    );
    await session.execute(() => document.querySelector("audio")?.pause());  // quiet for what follows

    // The plain text is copied to the desktop's clipboard.
    await session.clickRole("button", "Export");
    let dialog = await session.getByRole("dialog", "Export");
    await dialog.clickRole("radio", "Plain text");
    await dialog.clickRole("button", "Copy");
    await eventually(async () => {
      const copied = (await clipboardText()) ?? "";
      return HEARING_LINES.every((line) => copied.includes(line));
    }, "the transcript on the clipboard");

    // DOCX and PDF through the real save dialog, each read back by its own reader.
    await dialog.clickRole("radio", "DOCX");
    await dialog.clickRole("button", "Save");
    await answerFileChooser("Save File", path.join(saved, "hearing.docx"));
    const paragraphs = await eventually(() => docxParagraphs(path.join(saved, "hearing.docx")), "the DOCX file");
    for (const line of HEARING_LINES) assert.ok(paragraphs.some((p) => p.includes(line)), JSON.stringify(paragraphs));
    await session.waitGone("dialog", "Export");

    await session.clickRole("button", "Export");
    dialog = await session.getByRole("dialog", "Export");
    await dialog.clickRole("radio", "PDF");
    await dialog.clickRole("button", "Save");
    await answerFileChooser("Save File", path.join(saved, "hearing.pdf"));
    const text = await eventually(async () => {
      const read = await pdfText(path.join(saved, "hearing.pdf"));
      return HEARING_LINES.every((line) => read.includes(line)) && read;
    }, "the PDF file");
    assert.ok(text.includes(HEARING_LINES[0]), text);
  });

  // The engine's first play of media that sat loaded used to be silent, its time standing, for as
  // long as it sat. 20 s after opening, Play must move the time and sound at the speakers before the
  // sound server has played 5 s since the press.
  userTest("Play 20 s after opening a project starts at once, with sound", async () => {
    const idleSeconds = 20;
    const boundSeconds = 5;
    const session = await start({ "transcription.soundOnFinish": false }, {}, () =>
      writeProject(path.join(scratch, "projects"), { name: "Idle-hearing", segments: [{ start: 0, stop: 300, text: HEARING_LINES[0] }], audioSeconds: 60 }),
    );
    const recents = await session.getByRole("navigation", "Recents");
    await recents.clickRole("button", /^Idle-hearing/);
    await session.getByRole("heading", "Idle-hearing");
    await recordPlayerTimes(session);
    await session.getByText("1:00");  // the media has loaded
    await new Promise((resolve) => setTimeout(resolve, idleSeconds * 1000));  // the idle time is the scenario

    const speakers = listenToSpeakers();
    try {
      await eventually(() => speakers.samples() > 0, "the speakers' monitor to deliver");
      const pressedAt = speakers.samples();
      await session.clickRole("button", "Play");
      const advancedAt = await playerReaches(session, speakers, (time) => time > 0.5, "the time to advance");
      await eventually(() => speakers.heard(), "the sound at the speakers");
      const seconds = (at) => ((at - pressedAt) / MONITOR_RATE).toFixed(2);
      assert.ok(advancedAt - pressedAt < boundSeconds * MONITOR_RATE, `the time advanced ${seconds(advancedAt)} s of the sound server's time after Play`);
      assert.ok(speakers.firstLoud() - pressedAt < boundSeconds * MONITOR_RATE, `the first sound came ${seconds(speakers.firstLoud())} s after Play`);
    } finally {
      speakers.stop();
    }
  });

  // A line clicked before any Play must play from its start at once, with sound: the engine used
  // to stick there (the time standing while the element said it played) on long files.
  userTest("a line clicked before any Play plays from its start, with sound, on a two-hour MP3 and MKV", async () => {
    const lineAt = 2700;  // 45:00
    const projects = [
      { name: "Long-mp3-hearing", media: longMedia.mp3 },
      { name: "Long-mkv-hearing", media: longMedia.mkv },
    ];
    const session = await start({ "transcription.soundOnFinish": false }, {}, async () => {
      for (const { name, media } of projects)
        await writeProject(path.join(scratch, "projects"), {
          name,
          mediaFile: media,
          segments: [
            { start: 0, stop: 500, text: HEARING_LINES[0] },
            { start: lineAt * 100, stop: lineAt * 100 + 500, text: HEARING_LINES[1] },
          ],
        });
    });
    const speakers = listenToSpeakers();
    try {
      await eventually(() => speakers.samples() > 0, "the speakers' monitor to deliver");
      for (const { name } of projects) {
        await openProjectWithMedia(session, name);
        const transcript = await session.getByRole("list", "Transcript");
        const pressedAt = speakers.samples();
        await transcript.clickRole("button", /^Play from (00:)?45:00$/);
        const movedAt = await playerReaches(session, speakers, (time) => time > lineAt + 0.5, `${name} to play from 45:00`);
        const heardAt = await eventually(() => speakers.loudAfter(pressedAt), `the sound of ${name} at the speakers`);
        const seconds = (at) => ((at - pressedAt) / MONITOR_RATE).toFixed(2);
        // (the element seeks first, which the player gives a while before asking again, then plays on)
        const bound = (SEEKING_STANDING_SECONDS + STANDING_SECONDS) * MONITOR_RATE;
        assert.ok(movedAt - pressedAt < bound, `${name}: the time moved ${seconds(movedAt)} s of the sound server's time after the click`);
        assert.ok(heardAt - pressedAt < bound, `${name}: the first sound came ${seconds(heardAt)} s after the click`);
        const { currentTime } = await playerElementState(session);
        assert.ok(currentTime >= lineAt && currentTime < lineAt + 60, `${name} plays from ${currentTime} s`);
        await session.clickRole("button", "Pause");
      }
    } finally {
      speakers.stop();
    }
  });

  // Seeks on the bar while playing, three seconds of sound apart: each lands and plays on with
  // sound. The engine used to freeze for good after one of them.
  userTest("ten seeks on the bar while playing each land and play on, with sound, on a 96 kHz WAV and a two-hour MP3", async () => {
    const fractions = [0.62, 0.13, 0.91, 0.37, 0.05, 0.78, 0.49, 0.24, 0.86, 0.31];
    const projects = [
      { name: "Wide-hearing", media: longMedia.wav },
      { name: "Long-hearing", media: longMedia.mp3 },
    ];
    const session = await start({ "transcription.soundOnFinish": false }, {}, async () => {
      for (const { name, media } of projects)
        await writeProject(path.join(scratch, "projects"), { name, mediaFile: media, segments: [{ start: 0, stop: 500, text: HEARING_LINES[0] }] });
    });
    await session.command("POST", "/window/rect", { x: 0, y: 0, width: 1600, height: 900 });
    const speakers = listenToSpeakers();
    try {
      await eventually(() => speakers.samples() > 0, "the speakers' monitor to deliver");
      for (const { name } of projects) {
        await openProjectWithMedia(session, name);
        await session.clickRole("button", "Play");
        await playerReaches(session, speakers, (time) => time > 0.5, `${name} to play`);
        const bar = await session.getByRole("slider", "Seek");
        for (const [round, fraction] of fractions.entries()) {
          const what = `${name}, seek ${round + 1} to ${fraction * 100} %`;
          const seekedAt = speakers.samples();
          await session.clickAt(bar, fraction);
          // The element takes the position at once; where the pointer fell decides it.
          const { currentTime: target, duration } = await playerElementState(session);
          assert.ok(Math.abs(target - fraction * duration) < 0.03 * duration, `${what}: the bar sought to ${target} s of ${duration} s`);
          const movedAt = await playerReaches(session, speakers, (time) => time >= target + 1 && time < target + 30, `${what} to play on from ${target} s`);
          const heardAt = await eventually(() => speakers.loudAfter(movedAt), `the sound of ${what} at the speakers`);
          assert.ok(heardAt - movedAt < STANDING_SECONDS * MONITOR_RATE, `${what}: no sound through ${((heardAt - movedAt) / MONITOR_RATE).toFixed(2)} s after the time moved`);
          await eventually(() => speakers.samples() - seekedAt >= 3 * MONITOR_RATE, "three seconds of sound since the seek");
        }
        await session.clickRole("button", "Pause");
      }
    } finally {
      speakers.stop();
    }
  });

  userTest("an MXF project says its media cannot be played here, and the page stays", async () => {
    const session = await start({ "transcription.soundOnFinish": false }, {}, () =>
      writeProject(path.join(scratch, "projects"), { name: "Camera-hearing", mediaFile: longMedia.mxf, segments: [{ start: 0, stop: 500, text: HEARING_LINES[0] }] }),
    );
    const recents = await session.getByRole("navigation", "Recents");
    await recents.clickRole("button", /^Camera-hearing/);
    await session.getByRole("heading", "Camera-hearing");
    const message = await session.getByText("This media can't be played here: its format isn't supported.");
    assert.equal(await message.role(), "alert");
    // Still the same page: it answers, and the project is still open.
    await session.getByRole("heading", "Camera-hearing");
  });

  userTest("a link of the Settings dialog opens in the desktop's browser", async () => {
    // The desktop's handler of web addresses: a program that writes down what it was given.
    const home = await mkdtemp(path.join(tmpdir(), "lexora-e2e-browser-"));
    const opened = path.join(home, "opened");
    const browser = path.join(home, "browser");
    await writeFile(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
    try {
      const session = await start({}, { LEXORA_WEBSITE_URL: "https://lexora.example.org/about" }, async (dirs) => {
        await mkdir(path.join(dirs.XDG_DATA_HOME, "applications"));
        await writeFile(
          path.join(dirs.XDG_DATA_HOME, "applications", "test-browser.desktop"),
          `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
        );
        await writeFile(
          path.join(dirs.XDG_CONFIG_HOME, "mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\nx-scheme-handler/http=test-browser.desktop\n",
        );
      });
      await session.clickRole("button", "Settings");
      const settings = await session.getByRole("dialog", /Settings/);
      await settings.clickRole("button", "About Lexora AI");
      // (the shell makes the file before it writes the line: an empty file is a browser still starting)
      const lines = await eventually(async () => {
        const text = await readFile(opened, "utf8");
        if (!text.endsWith("\n")) throw new Error("the browser has not written its line yet");
        return text.trim().split("\n");
      }, "the browser to be started");
      assert.deepEqual(lines, ["https://lexora.example.org/about"]);
    } finally {
      await rm(home, { recursive: true, force: true });
    }
  });

  userTest("a PDF's warning that stays stands clear of the Settings dialog, outlives an Escape that closes a dialog and is dismissed by its button", async () => {
    const hearing = "Tbilisi hearing";
    const session = await start({}, {}, () =>
      writeProject(path.join(scratch, "projects"), {
        name: hearing,
        segments: [{ start: 0, stop: 280, text: "The witness greets the court: გამარჯობა.", speaker: 0 }],
      }),
    );
    const saved = path.join(scratch, "saved");
    await mkdir(saved);
    await session.clickRole("button", new RegExp(`^${hearing}`));
    await session.clickRole("button", "Export");
    const dialog = await session.getByRole("dialog", "Export");
    await dialog.clickRole("radio", "PDF");
    await dialog.clickRole("button", "Save");
    await answerFileChooser("Save File", path.join(saved, "hearing.pdf"));
    await session.waitGone("dialog", "Export");
    await session.getByRole("button", "Dismiss notification");
    const atRest = () => session.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity).map((a) => a.finished.catch(() => undefined))));
    await atRest();
    assert.deepEqual(await session.execute(toastsInTheWay), [], "on the page after the save");

    await session.clickRole("button", "Settings");
    await session.getByRole("dialog", /Settings/);
    await atRest();
    assert.deepEqual(await session.execute(toastsInTheWay), [], "with the Settings dialog open");

    await session.clickRole("button", "Close", await session.getByRole("dialog", /Settings/));
    await session.waitGone("dialog", /Settings/);
    await session.clickRole("button", "Export");
    await session.getByRole("dialog", "Export");
    await session.keys("\uE00C");  // Escape
    await session.waitGone("dialog", "Export");
    await atRest();
    assert.deepEqual(await session.execute(toastsInTheWay), [], "once Escape has closed the Export dialog");
    await session.clickRole("button", "Dismiss notification");
    await session.waitGone("button", "Dismiss notification");
  });
});
