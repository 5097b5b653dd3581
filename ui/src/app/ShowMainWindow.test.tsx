// The main window is shown and focused once the page's session has mounted, however it was started.
import { render, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ShowMainWindow } from "./MainApplication";

const shell = vi.hoisted(() => ({
  argv: [] as string[],
  calls: [] as string[],
}));
vi.mock("../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell")>()),
  getArgv: async () => shell.argv,
  showWindow: async (label?: string) => void shell.calls.push(`show ${label}`),
  focusWindow: async (label?: string) => void shell.calls.push(`focus ${label}`),
}));

beforeEach(() => {
  shell.calls = [];
});

describe("ShowMainWindow", () => {
  it.each([
    ["a plain start", ["/usr/bin/lexora"]],
    // The automatic start at sign-in: the backend created the window hidden.
    ["a start at sign-in", ["/usr/bin/lexora", "--hidden"]],
    ["a start with a link", ["/usr/bin/lexora", "lexora://download/?url=https://example.org/m.bin"]],
  ])("shows, then focuses, the main window after %s", async (_, argv) => {
    shell.argv = argv;
    render(<ShowMainWindow />);
    await waitFor(() => expect(shell.calls).toEqual(["show main", "focus main"]));
  });
});
