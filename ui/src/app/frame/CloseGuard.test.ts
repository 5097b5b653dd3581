import { beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../../i18n";
import { actOnClose, type CloseActions } from "./CloseGuard";

function actions(overrides: Partial<CloseActions> = {}) {
  const done: string[] = [];
  const all: CloseActions = {
    hide: async () => void done.push("hide"),
    confirm: (question) => {
      done.push(`ask ${question}`);
      return true;
    },
    exit: async () => void done.push("exit"),
    ...overrides,
  };
  return { all, done };
}

beforeEach(() => setLocale("en-US"));

describe("actOnClose", () => {
  it("hides without asking", async () => {
    const { all, done } = actions();
    await actOnClose("hide", all);
    expect(done).toEqual(["hide"]);
  });

  it("logs a failed hide and keeps the process", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { all, done } = actions({ hide: () => Promise.reject("no window") });
    await actOnClose("hide", all);
    expect(done).toEqual([]);
    expect(error).toHaveBeenCalledWith("failed to hide the window:", "no window");
  });

  it.each([
    [true, ["ask Do you want to exit? Unsaved changes will be lost.", "exit"]],
    [false, ["ask Do you want to exit? Unsaved changes will be lost."]],
  ])("asks before losing work; OK %s", async (ok, expected) => {
    const { all, done } = actions();
    all.confirm = (q) => {
      done.push(`ask ${q}`);
      return ok;
    };
    await actOnClose("ask", all);
    expect(done).toEqual(expected);
  });

  it("asks in the interface language", async () => {
    setLocale("es-ES");
    const { all, done } = actions();
    await actOnClose("ask", all);
    expect(done[0]).toBe("ask ¿Quieres salir?\nSe perderán los cambios no guardados.");
  });

  it("ends at once when nothing would be lost", async () => {
    const { all, done } = actions();
    await actOnClose("exit", all);
    expect(done).toEqual(["exit"]);
  });
});
