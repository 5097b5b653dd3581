import { describe, expect, it, vi } from "vitest";
import { t, type MessageKey } from "../../i18n";
import { syncTray, trayLabels } from "./tray";

describe("trayLabels", () => {
  it.each([
    ["en-US", { show: "Open Lexora AI", hide: "Hide Lexora AI", quit: "Quit Lexora AI" }],
    ["es-ES", { show: "Abrir Lexora AI", hide: "Ocultar Lexora AI", quit: "Salir de Lexora AI" }],
  ])("speaks %s", (locale, labels) => {
    expect(trayLabels((key: MessageKey) => t(key, undefined, locale))).toEqual(labels);
  });
});

describe("syncTray", () => {
  const labels = { show: "s", hide: "h", quit: "q" };

  it("hands the flag and labels to the backend", async () => {
    const setTray = vi.fn(() => Promise.resolve(null));
    await syncTray(true, labels, setTray);
    expect(setTray).toHaveBeenCalledWith(true, labels);
  });

  it.each([
    ["a missing notification area quietly", "no tray host: the browser front end has no notification area", "info"],
    ["any other failure as an error", "the app has no icon to put in the tray", "error"],
  ] as const)("logs %s and never throws", async (_what, failure, level) => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(syncTray(true, labels, () => Promise.reject(failure))).resolves.toBeUndefined();
    expect(info).toHaveBeenCalledTimes(level === "info" ? 1 : 0);
    expect(error).toHaveBeenCalledTimes(level === "error" ? 1 : 0);
  });
});
