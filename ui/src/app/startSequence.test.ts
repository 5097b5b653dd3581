import { describe, expect, it, vi } from "vitest";
import { pageForSearch, runStartSequence, type StartSteps } from "./startSequence";

function steps(overrides: Partial<StartSteps> & { stored?: unknown; label?: string } = {}) {
  const log: string[] = [];
  const s: StartSteps = {
    loadSettings: async () => void log.push("load"),
    runMigrations: () => void log.push("migrate"),
    storedDisplayLanguage: () => (log.push("read language"), overrides.stored),
    setLocale: (l) => void log.push(`locale ${l}`),
    windowLabel: () => overrides.label ?? "main",
    unregisterAllShortcuts: async () => void log.push("clear shortcuts"),
    render: () => void log.push("render"),
    ...overrides,
  };
  return { s, log };
}

describe("start sequence", () => {
  it.each([
    { label: "main", stored: "en-US", expected: ["load", "migrate", "read language", "locale en-US", "clear shortcuts", "render"] },
    { label: "main", stored: undefined, expected: ["load", "migrate", "read language", "locale es-ES", "clear shortcuts", "render"] },
    { label: "main", stored: "fr-FR", expected: ["load", "migrate", "read language", "clear shortcuts", "render"] },
    { label: "main", stored: 7, expected: ["load", "migrate", "read language", "clear shortcuts", "render"] },
    { label: "meeting-prompt", stored: "es-ES", expected: ["load", "migrate", "read language", "locale es-ES", "render"] },
  ])("window $label with language $stored", async ({ label, stored, expected }) => {
    const { s, log } = steps({ label, stored });
    await runStartSequence(s);
    expect(log).toEqual(expected);
  });

  it("goes on to render when loading, migrating or clearing shortcuts fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { s, log } = steps({
      loadSettings: () => Promise.reject("no store"),
      runMigrations: () => {
        throw new Error("storage full");
      },
      unregisterAllShortcuts: () => Promise.reject("no display"),
    });
    await runStartSequence(s);
    expect(log).toEqual(["read language", "locale es-ES", "render"]);
    expect(error).toHaveBeenCalledWith("Failed to clear shortcuts from the previous webview:", "no display");
  });

  it("waits for the settings before anything else", async () => {
    let release!: () => void;
    const { s, log } = steps({ loadSettings: () => new Promise<void>((r) => (release = r)) });
    const done = runStartSequence(s);
    await Promise.resolve();
    expect(log).toEqual([]);
    release();
    await done;
    expect(log.at(-1)).toBe("render");
  });
});

describe("window routing", () => {
  it.each([
    ["?window=meeting-prompt", "meeting-prompt"],
    ["?token=x&window=meeting-prompt", "meeting-prompt"],
    ["?window=main", "main"],
    ["?window=", "main"],
    ["?window=Meeting-Prompt", "main"],
    ["", "main"],
  ])("%j renders the %s page", (search, page) => {
    expect(pageForSearch(search)).toBe(page);
  });
});
