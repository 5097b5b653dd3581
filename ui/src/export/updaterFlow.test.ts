import { beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import type { DownloadEvent, FoundUpdate } from "../shell/updaterServices";
import { applyDownloadEvent, createUpdater, downloadProgress, INITIAL_UPDATER_STATE, type UpdaterServices, type UpdaterState } from "./updaterFlow";

const UPDATE: FoundUpdate = { rid: 4, available: true, currentVersion: "1.0.0", version: "1.2.0", date: "2026-12-01T10:00:00Z", body: "Faster exports" };

type Question = Parameters<UpdaterServices["ask"]>[0];

/**
 * A stand-in for the shell: the feed's answer, a scripted download (its events, then success or a
 * failure), the user's answers to the questions, and a record of every call in order.
 */
function fakeShell(options: {
  found?: FoundUpdate | null | Error;
  download?: { events: DownloadEvent[]; fail?: string }[];
  install?: string;
  restart?: string;
  answers?: boolean[];
  recording?: boolean;
}) {
  const calls: string[] = [];
  const questions: Question[] = [];
  const errors: string[] = [];
  const downloads = [...(options.download ?? [{ events: [] }])];
  const answers = [...(options.answers ?? [])];
  const seen: UpdaterState[] = [];
  let updater: ReturnType<typeof createUpdater>;
  const services: UpdaterServices = {
    check: vi.fn(async () => {
      calls.push("check");
      if (options.found instanceof Error) throw options.found;
      return options.found ?? null;
    }),
    download: vi.fn(async (update, onEvent) => {
      calls.push(`download ${update.rid}`);
      const script = downloads.shift() ?? { events: [] };
      for (const event of script.events) {
        onEvent(event);
        seen.push(updater.state());
      }
      if (script.fail) throw script.fail;
    }),
    install: vi.fn(async (update) => {
      calls.push(`install ${update.rid}`);
      if (options.install) throw new Error(options.install);
    }),
    ask: vi.fn(async (question) => {
      calls.push(`ask ${question.title}`);
      questions.push(question);
      return answers.shift() ?? false;
    }),
    restart: vi.fn(async () => {
      calls.push("restart");
      if (options.restart) throw options.restart;
    }),
    showError: (text) => errors.push(text),
    recordingRuns: () => options.recording === true,
  };
  updater = createUpdater(services);
  return { updater, calls, questions, errors, seen };
}

const started = (contentLength: number | null): DownloadEvent => ({ event: "Started", data: { contentLength } });
const chunk = (chunkLength: number): DownloadEvent => ({ event: "Progress", data: { chunkLength } });
const FINISHED: DownloadEvent = { event: "Finished" };

beforeEach(() => {
  setLocale("en-US");
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("downloadProgress", () => {
  const running = (expectedLength: number | null, receivedLength: number | null): UpdaterState => ({
    ...INITIAL_UPDATER_STATE,
    updating: true,
    expectedLength,
    receivedLength,
  });
  it.each([
    ["no update runs", INITIAL_UPDATER_STATE, null],
    ["nothing received yet", running(1000, null), 0],
    ["length unknown", running(null, 500), 0],
    ["length 0", running(0, 500), 0],
    ["a quarter", running(1000, 250), 25],
    ["all of it", running(1000, 1000), 100],
    ["more than announced", running(1000, 1500), 100],
  ])("%s", (_name, state, percent) => {
    expect(downloadProgress(state)).toBe(percent);
  });

  it("counts chunks from the Started event's length", () => {
    const events = [started(400), chunk(100), chunk(100), FINISHED];
    const states = events.reduce<UpdaterState[]>((list, e) => [...list, applyDownloadEvent(list.at(-1)!, e)], [running(null, null)]);
    expect(states.map(downloadProgress)).toEqual([0, 0, 25, 50, 50]);
  });
});

describe("the check at start", () => {
  it("offers an update the feed names", async () => {
    const { updater } = fakeShell({ found: UPDATE });
    await updater.check();
    expect(updater.state()).toMatchObject({ availableUpdate: true, manifest: UPDATE, updating: false });
  });

  it.each([
    ["the running version is current", null],
    ["the feed cannot be reached", new Error("could not fetch the update feed: Couldn't connect to server")],
  ])("offers nothing when %s, and shows no error", async (_name, found) => {
    const { updater, errors } = fakeShell({ found });
    await updater.check();
    expect(updater.state()).toEqual(INITIAL_UPDATER_STATE);
    expect(errors).toEqual([]);
  });
});

describe("updateApp", () => {
  it("confirms, downloads with progress, installs, and relaunches on request", async () => {
    const shell = fakeShell({ found: UPDATE, download: [{ events: [started(1000), chunk(400), chunk(600), FINISHED] }], answers: [true, true] });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.calls).toEqual(["check", "ask Confirm update", "download 4", "install 4", "ask Update Finished", "restart"]);
    expect(shell.questions).toEqual([
      { title: "Confirm update", message: "Do you want to update Lexora AI to version 1.2.0?", yes: "Update Now", no: "Later" },
      { title: "Update Finished", message: "Do you want to relaunch now?", yes: "Relaunch Now", no: "Later" },
    ]);
    expect(shell.seen.map((s) => [s.updating, downloadProgress(s)])).toEqual([
      [true, 0],
      [true, 40],
      [true, 100],
      [true, 100],
    ]);
    expect(shell.updater.state()).toMatchObject({ availableUpdate: false, updating: false, expectedLength: null, receivedLength: null });
    expect(shell.errors).toEqual([]);
  });

  it.each<{ locale: "en-US" | "es-ES"; message: string }>([
    { locale: "en-US", message: "A recording is running: it will be stopped and saved as a project first. Do you want to relaunch now?" },
    { locale: "es-ES", message: "Hay una grabación en curso: antes se detendrá y se guardará como proyecto. ¿Quieres reiniciar ahora?" },
  ])("while a recording runs, the relaunch question says first that it will be stopped and saved ($locale)", async ({ locale, message }) => {
    setLocale(locale);
    const shell = fakeShell({ found: UPDATE, answers: [true, true], recording: true });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.questions[1].message).toBe(message);
    expect(shell.calls.at(-1)).toBe("restart");
  });

  it("asks in the display language", async () => {
    setLocale("es-ES");
    const shell = fakeShell({ found: UPDATE });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.questions[0]).toEqual({
      title: "Confirmar actualización",
      message: "¿Quieres actualizar Lexora AI a la versión 1.2.0?",
      yes: "Actualizar ahora",
      no: "Más tarde",
    });
  });

  it("does nothing more after Later in the first question: the update stays on offer", async () => {
    const shell = fakeShell({ found: UPDATE, answers: [false] });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.calls).toEqual(["check", "ask Confirm update"]);
    expect(shell.updater.state()).toMatchObject({ availableUpdate: true, updating: false });
  });

  it("after Later in the relaunch question, the installed update is no longer offered and nothing restarts", async () => {
    const shell = fakeShell({ found: UPDATE, answers: [true, false] });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.calls).toEqual(["check", "ask Confirm update", "download 4", "install 4", "ask Update Finished"]);
    expect(shell.updater.state()).toMatchObject({ availableUpdate: false, updating: false });
  });

  it("keeps the bar at 0 while the download's length is unknown", async () => {
    const shell = fakeShell({ found: UPDATE, download: [{ events: [started(null), chunk(400), FINISHED] }], answers: [true, false] });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.seen.map(downloadProgress)).toEqual([0, 0, 0]);
  });

  it.each([
    ["a refused signature", { download: [{ events: [started(10), chunk(10), FINISHED], fail: "the update was refused: the signature does not match the file" }] }, "the update was refused: the signature does not match the file", ["download 4"]],
    ["a download that breaks off", { download: [{ events: [started(1000), chunk(400)], fail: "could not fetch the update package: Transferred a partial file" }] }, "could not fetch the update package: Transferred a partial file", ["download 4"]],
    ["a failed installation", { install: "could not install the update: Permission denied" }, "could not install the update: Permission denied", ["download 4", "install 4"]],
  ])("on %s, closes the modal, shows the service's error and keeps the update on offer", async (_name, script, text, steps) => {
    const shell = fakeShell({ found: UPDATE, answers: [true, true], ...script });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.calls).toEqual(["check", "ask Confirm update", ...steps]);
    expect(shell.errors).toEqual([text]);
    expect(shell.updater.state()).toMatchObject({ availableUpdate: true, updating: false, expectedLength: null, receivedLength: null });
    expect(downloadProgress(shell.updater.state())).toBeNull();
  });

  it("counts a second attempt's download from zero", async () => {
    const shell = fakeShell({
      found: UPDATE,
      download: [
        { events: [started(1000), chunk(600)], fail: "could not fetch the update package: Timeout was reached" },
        { events: [started(1000), chunk(100)] },
      ],
      answers: [true, true, false],
    });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.errors).toHaveLength(1);
    shell.seen.length = 0;
    await shell.updater.updateApp();
    expect(shell.seen.map(downloadProgress)).toEqual([0, 10]);
    expect(shell.updater.state().availableUpdate).toBe(false);
  });

  it("shows the error when the relaunch fails, leaving the update on offer", async () => {
    const shell = fakeShell({ found: UPDATE, answers: [true, true], restart: "cannot restart: the program's path is unknown" });
    await shell.updater.check();
    await shell.updater.updateApp();
    expect(shell.calls.at(-1)).toBe("restart");
    expect(shell.errors).toEqual(["cannot restart: the program's path is unknown"]);
    expect(shell.updater.state()).toMatchObject({ availableUpdate: true, updating: false });
  });

  it("ignores download events that arrive after the update ended", async () => {
    let late: ((e: DownloadEvent) => void) | undefined;
    const updater = createUpdater({
      check: async () => UPDATE,
      download: async (_u, onEvent) => {
        late = onEvent;
        onEvent(started(100));
      },
      install: async () => {},
      ask: vi.fn().mockResolvedValueOnce(true).mockResolvedValueOnce(false),
      restart: async () => {},
      showError: () => {},
    });
    await updater.check();
    await updater.updateApp();
    late!(chunk(50));
    expect(updater.state()).toMatchObject({ updating: false, expectedLength: null, receivedLength: null });
  });
});
