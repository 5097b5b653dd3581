import { beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../../i18n";
import type { CloseSituation } from "../../queue/closeDecision";
import { actOnClose, type CloseActions } from "./CloseGuard";
import type { WaitChoice } from "./waitingRecording";

const NOTHING: CloseSituation = { quit: false, closeToTray: false, losesWork: false, recording: false, unwritten: false };
const TO_TRAY: CloseSituation = { ...NOTHING, closeToTray: true };
const LOSES_WORK: CloseSituation = { ...NOTHING, losesWork: true };
const RECORDING: CloseSituation = { ...NOTHING, recording: true };
const UNWRITTEN_QUESTION = "Some changes could not be saved to their project and will be lost.\nExit anyway?";

function actions(overrides: Partial<CloseActions> = {}) {
  const done: string[] = [];
  const all: CloseActions = {
    hide: async () => void done.push("hide"),
    bringForward: async () => void done.push("show the window"),
    confirm: (question) => {
      done.push(`ask ${question}`);
      return true;
    },
    finishWork: async () => void done.push("finish work"),
    unwritten: () => false,
    onRecordingWaits: () => () => {},
    askAboutWaitingRecording: async () => {
      done.push("ask about the waiting recording");
      return "wait";
    },
    noticeExitWaits: () => {
      done.push("notice: quits once there is room");
      return () => void done.push("notice gone");
    },
    showError: (message) => void done.push(`error ${message}`),
    exit: async () => void done.push("exit"),
    ...overrides,
  };
  return { all, done };
}

beforeEach(() => setLocale("en-US"));

describe("actOnClose", () => {
  it("hides without asking", async () => {
    const { all, done } = actions();
    await actOnClose(TO_TRAY, all);
    expect(done).toEqual(["hide"]);
  });

  it("logs a failed hide and keeps the process", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { all, done } = actions({ hide: () => Promise.reject("no window") });
    await actOnClose(TO_TRAY, all);
    expect(done).toEqual([]);
    expect(error).toHaveBeenCalledWith("failed to hide the window:", "no window");
  });

  it.each([
    [true, ["ask Do you want to exit? Unsaved changes will be lost.", "finish work", "exit"]],
    [false, ["ask Do you want to exit? Unsaved changes will be lost."]],
  ])("asks before losing work; OK %s", async (ok, expected) => {
    const { all, done } = actions();
    all.confirm = (q) => {
      done.push(`ask ${q}`);
      return ok;
    };
    await actOnClose(LOSES_WORK, all);
    expect(done).toEqual(expected);
  });

  it("asks in the interface language", async () => {
    setLocale("es-ES");
    const { all, done } = actions();
    await actOnClose(LOSES_WORK, all);
    expect(done[0]).toBe("ask ¿Quieres salir?\nSe perderán los cambios no guardados.");
  });

  it("ends without asking when nothing would be lost, once the work on its way is in", async () => {
    const { all, done } = actions();
    await actOnClose(NOTHING, all);
    expect(done).toEqual(["finish work", "exit"]);
  });

  it("says that a running recording will be stopped and saved, and does so before exiting", async () => {
    const { all, done } = actions();
    await actOnClose(RECORDING, all);
    expect(done).toEqual(["ask A recording is running. Stop it, save it as a project and exit?", "finish work", "exit"]);
  });

  it("stays when the work cannot be finished (a recording that would not stop), and says why", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { all, done } = actions({ finishWork: () => Promise.reject(new Error("emit failed")) });
    await actOnClose(RECORDING, all);
    expect(done).toEqual(["ask A recording is running. Stop it, save it as a project and exit?", "error emit failed"]);
  });

  it.each<[string, CloseSituation, boolean, string[]]>([
    ["the close button", { ...NOTHING, unwritten: true }, true, [`ask ${UNWRITTEN_QUESTION}`, "finish work", "exit"]],
    ["the close button, declined", { ...NOTHING, unwritten: true }, false, [`ask ${UNWRITTEN_QUESTION}`]],
    // The window may be hidden in the tray: it comes forward before the question.
    ["the tray's Quit", { ...TO_TRAY, quit: true, unwritten: true }, true, ["show the window", `ask ${UNWRITTEN_QUESTION}`, "finish work", "exit"]],
    ["the tray's Quit, declined", { ...TO_TRAY, quit: true, unwritten: true }, false, ["show the window", `ask ${UNWRITTEN_QUESTION}`]],
  ])("with changes the disk refused, %s asks first", async (_by, situation, ok, expected) => {
    const { all, done } = actions({ unwritten: () => true });
    all.confirm = (q) => {
      done.push(`ask ${q}`);
      return ok;
    };
    await actOnClose(situation, all);
    expect(done).toEqual(expected);
  });

  it.each<[string, CloseSituation, string[]]>([
    ["the close button", NOTHING, ["finish work", `ask ${UNWRITTEN_QUESTION}`]],
    ["the tray's Quit", { ...TO_TRAY, quit: true }, ["finish work", "show the window", `ask ${UNWRITTEN_QUESTION}`]],
  ])("a change that a write on its way could not make asks before %s ends the process", async (_by, situation, expected) => {
    let refused = false;
    const { all, done } = actions({ unwritten: () => refused });
    all.finishWork = async () => {
      done.push("finish work");
      refused = true;
    };
    all.confirm = (q) => {
      done.push(`ask ${q}`);
      return false;
    };
    await actOnClose(situation, all);
    expect(done).toEqual(expected);
  });
});

/** A recording whose audio the disk refuses (or takes), as the close guard watches it. */
function recordingOnDisk(waits: boolean) {
  const listeners = new Set<() => void>();
  return {
    onRecordingWaits(listener: () => void) {
      const check = () => {
        if (waits) listener();
      };
      listeners.add(check);
      check();
      return () => void listeners.delete(check);
    },
    refuse() {
      waits = true;
      for (const check of [...listeners]) check();
    },
    /** The disk takes the audio again: nothing waits. */
    room() {
      waits = false;
    },
  };
}

/** Work before the exit that ends when the test says. */
function heldWork(done: string[]) {
  let end!: () => void;
  const ended = new Promise<void>((resolve) => (end = resolve));
  return {
    finishWork: async () => {
      done.push("finish work");
      await ended;
      done.push("work finished");
    },
    end: () => end(),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("a close while the disk refuses a recording's audio", () => {
  const QUIT: CloseSituation = { ...TO_TRAY, quit: true, recording: true };

  const WAITED = ["finish work", "notice: quits once there is room", "work finished", "notice gone", "exit"];

  it.each<[string, CloseSituation, WaitChoice, string[]]>([
    ["the tray's Quit, waiting", QUIT, "wait", ["show the window", "ask about the waiting recording", ...WAITED]],
    ["the tray's Quit, quitting now", QUIT, "quit", ["show the window", "ask about the waiting recording", "exit"]],
    ["the tray's Quit, staying", QUIT, "stay", ["show the window", "ask about the waiting recording"]],
    // The close button's own question about the recording is answered by the choice.
    ["the close button, waiting", RECORDING, "wait", ["show the window", "ask about the waiting recording", ...WAITED]],
    // Room came back while asking: nothing waits, and the close goes on as it would have, with its own question.
    ["the tray's Quit, room again", QUIT, "room", ["show the window", "ask about the waiting recording", "finish work", "work finished", "exit"]],
    [
      "the close button, room again",
      RECORDING,
      "room",
      ["show the window", "ask about the waiting recording", "ask A recording is running. Stop it, save it as a project and exit?", "finish work", "work finished", "exit"],
    ],
    // Other work that quitting loses is still asked about.
    [
      "the close button with an unsaved transcript, quitting now",
      { ...RECORDING, losesWork: true },
      "quit",
      ["show the window", "ask about the waiting recording", "ask A recording is running and unsaved changes will be lost. Stop the recording, save it as a project and exit?", "exit"],
    ],
  ])("%s: asks in the window brought forward, and does as answered", async (_by, situation, choice, expected) => {
    const disk = recordingOnDisk(true);
    const { all, done } = actions(disk);
    const work = heldWork(done);
    all.finishWork = work.finishWork;
    all.askAboutWaitingRecording = async () => {
      done.push("ask about the waiting recording");
      if (choice === "room") disk.room();
      return choice;
    };
    const closing = actOnClose(situation, all);
    await settle();
    work.end();
    await closing;
    expect(done).toEqual(expected);
  });

  it("asks when the recording comes to wait while the exit waits for it; waiting exits once the work is in", async () => {
    const disk = recordingOnDisk(false);
    const { all, done } = actions(disk);
    const work = heldWork(done);
    all.finishWork = work.finishWork;
    const closing = actOnClose(QUIT, all);
    await settle();
    expect(done).toEqual(["finish work"]);
    disk.refuse();
    await settle();
    const asked = ["finish work", "show the window", "ask about the waiting recording", "notice: quits once there is room"];
    expect(done).toEqual(asked);
    work.end();
    await closing;
    expect(done).toEqual([...asked, "work finished", "notice gone", "exit"]);
  });

  it("a second Quit while the exit waits asks again; quitting now ends at once, staying keeps the process and takes the notice away", async () => {
    for (const second of ["quit", "stay"] as const) {
      const disk = recordingOnDisk(true);
      const { all, done } = actions(disk);
      const work = heldWork(done);
      all.finishWork = work.finishWork;
      const answers: WaitChoice[] = ["wait", second];
      all.askAboutWaitingRecording = async () => {
        done.push("ask about the waiting recording");
        return answers.shift()!;
      };
      const first = actOnClose(QUIT, all);
      await settle();
      await actOnClose(QUIT, all);
      const secondTime = ["show the window", "ask about the waiting recording"];
      expect(done).toEqual([...secondTime, "finish work", "notice: quits once there is room", ...secondTime, "notice gone", ...(second === "quit" ? ["exit"] : [])]);
      work.end();
      await first;
      expect(done.filter((step) => step === "exit")).toHaveLength(second === "quit" ? 1 : 0);
      expect(done.filter((step) => step === "notice gone")).toHaveLength(1);
    }
  });

  it("a second Quit whose question closes as room comes back leaves the exit as it was", async () => {
    const disk = recordingOnDisk(true);
    const { all, done } = actions(disk);
    const work = heldWork(done);
    all.finishWork = work.finishWork;
    const answers: WaitChoice[] = ["wait", "room"];
    all.askAboutWaitingRecording = async () => {
      done.push("ask about the waiting recording");
      const answer = answers.shift()!;
      if (answer === "room") disk.room();
      return answer;
    };
    const first = actOnClose(QUIT, all);
    await settle();
    await actOnClose(QUIT, all);
    work.end();
    await first;
    const asked = ["show the window", "ask about the waiting recording"];
    expect(done).toEqual([...asked, "finish work", "notice: quits once there is room", ...asked, "work finished", "notice gone", "exit"]);
  });
});
