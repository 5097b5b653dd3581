import { beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../../i18n";
import type { CloseDecision } from "../../queue/closeDecision";
import { actOnClose, type CloseActions } from "./CloseGuard";

const HIDE: CloseDecision = { kind: "hide" };
const EXIT: CloseDecision = { kind: "exit" };
const ASK: CloseDecision = { kind: "ask", question: "confirmExit" };
const ASK_RECORDING: CloseDecision = { kind: "ask", question: "confirmExitRecording" };

function actions(overrides: Partial<CloseActions> = {}) {
  const done: string[] = [];
  const all: CloseActions = {
    hide: async () => void done.push("hide"),
    confirm: (question) => {
      done.push(`ask ${question}`);
      return true;
    },
    finishWork: async () => void done.push("finish work"),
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
    await actOnClose(HIDE, all);
    expect(done).toEqual(["hide"]);
  });

  it("logs a failed hide and keeps the process", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { all, done } = actions({ hide: () => Promise.reject("no window") });
    await actOnClose(HIDE, all);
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
    await actOnClose(ASK, all);
    expect(done).toEqual(expected);
  });

  it("asks in the interface language", async () => {
    setLocale("es-ES");
    const { all, done } = actions();
    await actOnClose(ASK, all);
    expect(done[0]).toBe("ask ¿Quieres salir?\nSe perderán los cambios no guardados.");
  });

  it("ends without asking when nothing would be lost, once the work on its way is in", async () => {
    const { all, done } = actions();
    await actOnClose(EXIT, all);
    expect(done).toEqual(["finish work", "exit"]);
  });

  it("says that a running recording will be stopped and saved, and does so before exiting", async () => {
    const { all, done } = actions();
    await actOnClose(ASK_RECORDING, all);
    expect(done).toEqual(["ask A recording is running. Stop it, save it as a project and exit?", "finish work", "exit"]);
  });

  it("stays when the work cannot be finished (a recording that would not stop), and says why", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { all, done } = actions({ finishWork: () => Promise.reject(new Error("emit failed")) });
    await actOnClose(ASK_RECORDING, all);
    expect(done).toEqual(["ask A recording is running. Stop it, save it as a project and exit?", "error emit failed"]);
  });
});
