import { describe, expect, it, vi } from "vitest";
import { buildDiagnosticsText, errorLogExcerpt, logBlock, type DiagnosticsSources } from "./diagnostics";

const record = (level: string, message?: string) =>
  JSON.stringify({ timestamp: "2026-12-14T10:00:00Z", level, fields: message === undefined ? {} : { message }, target: "lexora" });

function sources(log: string, overrides: Partial<DiagnosticsSources> = {}): DiagnosticsSources {
  return {
    appName: async () => "Lexora AI",
    appVersion: async () => "1.0.0",
    commitHash: async () => "3f938043",
    arch: async () => "x86_64",
    platform: async () => "linux",
    osVersion: async () => "12",
    osType: async () => "linux",
    todaysLog: async () => log,
    ...overrides,
  };
}

describe("logBlock", () => {
  it("wraps the content in a collapsible console block ending with a line feed", () => {
    expect(logBlock("a\nb")).toBe("<details>\n<summary>logs</summary>\n\n```console\na\nb\n```\n</details>\n");
  });
});

describe("errorLogExcerpt", () => {
  it("keeps the last ten lines mentioning error in any case, in file order", () => {
    const lines: string[] = [];
    for (let i = 1; i <= 25; i++) {
      lines.push(record(i % 2 ? "ERROR" : "Error", `failure ${i}`));
      lines.push(record("INFO", `fine ${i}`));
    }
    const expected = Array.from({ length: 10 }, (_, k) => `failure ${16 + k}`).join("\n");
    expect(errorLogExcerpt(lines.join("\n") + "\n")).toBe(logBlock(expected));
  });

  it("replaces lines without a message or that are not JSON", () => {
    const log = [record("ERROR"), record("ERROR", ""), "plain error text", record("INFO", "ok"), record("error", "x")].join("\n");
    expect(errorLogExcerpt(log)).toBe(logBlock("No message found\nNo message found\nInvalid JSON\nx"));
  });

  it("is an empty block for a log without errors", () => {
    expect(errorLogExcerpt("")).toBe(logBlock(""));
  });
});

describe("buildDiagnosticsText", () => {
  it("lists the build and the machine, then three line feeds and the excerpt", async () => {
    const text = await buildDiagnosticsText(sources(record("ERROR", "no device")));
    expect(text).toBe(
      [
        "App Version: Lexora AI 1.0.0",
        "Commit Hash: 3f938043",
        "Arch: x86_64",
        "Platform: linux",
        "Kernel Version: 12",
        "OS: linux",
        "OS Version: 12",
        "Default Model: Cloud: ElevenLabs Scribe v2",
      ].join("\n") +
        "\n\n\n" +
        logBlock("no device"),
    );
  });

  it.each<[string, Partial<DiagnosticsSources>, string]>([
    ["the log", { todaysLog: () => Promise.reject("cannot read the log file") }, "Couldn't collect logs cannot read the log file"],
    ["the commit", { commitHash: () => Promise.reject(new Error("bridge down")) }, "Couldn't collect logs bridge down"],
  ])("never fails: a failing query of %s gives the collection error", async (_what, overrides, expected) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(buildDiagnosticsText(sources("", overrides))).resolves.toBe(expected);
    expect(errors).toHaveBeenCalledTimes(1);
  });
});
