import { beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../../i18n";
import type { CloseSituation } from "../../queue/closeDecision";
import { actOnClose, type CloseActions } from "./CloseGuard";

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
