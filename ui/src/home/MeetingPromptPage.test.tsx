import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetLocaleForTests, setLocale } from "../i18n";
import { ConfigStore, setConfigStoreForTests } from "../settings/configStore";
import type { MeetingPromptBridge, RecordingOptions } from "../shell/meetingPrompt";
import { MeetingPromptPage } from "./MeetingPromptPage";
import { AUTO_DISMISS_MS } from "./meetingPrompt";

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A backend and main window under the test's control. */
function fakeShell(initialState: unknown = null) {
  const stateHandlers = new Set<(p: unknown) => void>();
  const resultHandlers = new Set<(p: unknown) => void>();
  const order: string[] = [];
  const bridge = {
    getState: vi.fn(async () => {
      order.push("get");
      return initialState;
    }),
    ready: vi.fn(async () => {
      order.push("ready");
      return null;
    }),
    dismiss: vi.fn<() => Promise<unknown>>(async () => null),
    startRecording: vi.fn<(o: RecordingOptions) => Promise<void>>(async () => {}),
    onState(handler: (p: unknown) => void) {
      stateHandlers.add(handler);
      return () => stateHandlers.delete(handler);
    },
    onRecordingResult(handler: (p: unknown) => void) {
      resultHandlers.add(handler);
      return () => resultHandlers.delete(handler);
    },
    setTheme: vi.fn(async () => null),
  } satisfies MeetingPromptBridge;
  return {
    bridge,
    order,
    sendState: (payload: unknown) => act(() => stateHandlers.forEach((h) => h(payload))),
    answer: (payload: unknown) => act(() => resultHandlers.forEach((h) => h(payload))),
  };
}

let settings: ConfigStore;

function storeSettings(values: Record<string, string>) {
  for (const [key, value] of Object.entries(values)) settings.setSetting(key, value);
}

async function renderPage(shell: ReturnType<typeof fakeShell>) {
  const view = render(<MeetingPromptPage bridge={shell.bridge} />);
  // let the start-up calls (state, then ready) settle
  await act(async () => {});
  return view;
}

const title = (name = "Zoom meeting detected") => screen.queryByRole("heading", { name });
const controls = () => [
  screen.getByRole("button", { name: "Microphone" }),
  screen.getByRole("button", { name: "System audio" }),
  screen.getByRole("button", { name: "Not now" }),
  screen.getByRole("button", { name: "Record" }),
];
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  resetLocaleForTests();
  settings = new ConfigStore(null);
  setConfigStoreForTests(settings);
  storeSettings({ "general.displayLanguage": "en-US", "general.theme": "light" });
  setLocale("en-US");
});

afterEach(() => {
  vi.useRealTimers();
});

describe("start-up", () => {
  it("shows the backend's prompt, then reports ready", async () => {
    const shell = fakeShell({ source: "zoom" });
    await renderPage(shell);
    expect(shell.order).toEqual(["get", "ready"]);
    expect(title()).toBeInTheDocument();
    expect(screen.getByText("Record this meeting with Lexora AI?")).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "Recording controls" })).toContainElement(screen.getByRole("button", { name: "Microphone" }));
    for (const control of controls()) expect(control).toBeEnabled();
  });

  it("reports ready even when the state cannot be read, and draws nothing", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = fakeShell();
    shell.bridge.getState.mockRejectedValueOnce("meeting prompt runtime is not initialized");
    const { container } = await renderPage(shell);
    expect(shell.bridge.ready).toHaveBeenCalledOnce();
    expect(errors).toHaveBeenCalledWith("Failed to initialize meeting prompt:", "meeting prompt runtime is not initialized");
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    ["zoom", "Zoom meeting detected"],
    ["teams", "Microsoft Teams meeting detected"],
    ["meet", "Google Meet meeting detected"],
  ])("names the service of %s", async (source, name) => {
    const shell = fakeShell({ source });
    await renderPage(shell);
    expect(title(name)).toBeInTheDocument();
  });
});

describe("the document", () => {
  it("carries the title, direction and theme while mounted, and loses them at unmount", async () => {
    storeSettings({ "general.theme": "dark" });
    document.title = "before";
    const shell = fakeShell();
    const view = await renderPage(shell);
    const root = document.documentElement;
    expect(document.title).toBe("Lexora AI");
    expect(document.body).toHaveAttribute("dir", "ltr");
    expect(root).toHaveClass("meeting-prompt-window", "dark");
    expect(shell.bridge.setTheme).toHaveBeenCalledWith("dark");
    view.unmount();
    expect(root).not.toHaveClass("meeting-prompt-window");
    expect(root).not.toHaveClass("dark");
    expect(document.title).toBe("before");
  });

  it("switches to the stored display language without a reload", async () => {
    storeSettings({ "general.displayLanguage": "es-ES" });
    await renderPage(fakeShell({ source: "teams" }));
    expect(screen.getByRole("heading", { name: "Se ha detectado una reunión de Microsoft Teams" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Ahora no" })).toBeInTheDocument();
  });
});

describe("auto-dismiss", () => {
  it("runs 10 s from the latest state, also when the same source arrives again", async () => {
    const shell = fakeShell();
    await renderPage(shell);
    shell.sendState({ source: "zoom" });
    await advance(3_000);
    shell.sendState({ source: "zoom" });
    await advance(AUTO_DISMISS_MS - 1);
    expect(shell.bridge.dismiss).not.toHaveBeenCalled();
    expect(title()).toBeInTheDocument();
    await advance(1);
    expect(shell.bridge.dismiss).toHaveBeenCalledOnce();
    expect(title()).toBeNull();
  });

  it("stops when the state becomes null", async () => {
    const shell = fakeShell({ source: "meet" });
    await renderPage(shell);
    shell.sendState(null);
    expect(title("Google Meet meeting detected")).toBeNull();
    await advance(3 * AUTO_DISMISS_MS);
    expect(shell.bridge.dismiss).not.toHaveBeenCalled();
  });

  it("clears the prompt even when the dismissal fails", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = fakeShell({ source: "zoom" });
    shell.bridge.dismiss.mockRejectedValueOnce("poisoned lock: another task failed inside");
    await renderPage(shell);
    await advance(AUTO_DISMISS_MS);
    expect(errors).toHaveBeenCalledWith("Failed to auto-dismiss meeting prompt:", "poisoned lock: another task failed inside");
    expect(title()).toBeNull();
  });

  it("keeps running while busy, and the next prompt is usable when no answer came", async () => {
    const shell = fakeShell({ source: "zoom" });
    await renderPage(shell);
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await act(async () => {});
    expect(screen.getByRole("button", { name: "Record" })).toBeDisabled();
    await advance(AUTO_DISMISS_MS);
    expect(title()).toBeNull();
    shell.sendState({ source: "zoom" });
    for (const control of controls()) expect(control).toBeEnabled();
  });
});

describe("options", () => {
  const pressed = (name: string) => screen.getByRole("button", { name }).getAttribute("aria-pressed");

  it("are both on at first and can never both be off", async () => {
    const shell = fakeShell({ source: "zoom" });
    await renderPage(shell);
    expect([pressed("Microphone"), pressed("System audio")]).toEqual(["true", "true"]);
    fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
    expect([pressed("Microphone"), pressed("System audio")]).toEqual(["false", "true"]);
    fireEvent.click(screen.getByRole("button", { name: "System audio" }));
    expect([pressed("Microphone"), pressed("System audio")]).toEqual(["false", "true"]);
    fireEvent.click(screen.getByRole("button", { name: "Microphone" }));
    expect([pressed("Microphone"), pressed("System audio")]).toEqual(["true", "true"]);
  });

  it("are sent with Record and kept for the next prompt", async () => {
    const shell = fakeShell({ source: "zoom" });
    await renderPage(shell);
    fireEvent.click(screen.getByRole("button", { name: "System audio" }));
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    expect(shell.bridge.startRecording).toHaveBeenCalledWith({ microphone: true, systemAudio: false });
    shell.answer({ started: true });
    expect(title()).toBeNull();
    shell.sendState({ source: "teams" });
    expect([pressed("Microphone"), pressed("System audio")]).toEqual(["true", "false"]);
  });
});

describe("Not now", () => {
  it("disables the controls while dismissing, ignores Escape meanwhile, then clears the prompt", async () => {
    const shell = fakeShell({ source: "zoom" });
    const pending = deferred<unknown>();
    shell.bridge.dismiss.mockReturnValueOnce(pending.promise);
    await renderPage(shell);
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    for (const control of controls()) expect(control).toBeDisabled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    expect(shell.bridge.dismiss).toHaveBeenCalledOnce();
    expect(shell.bridge.startRecording).not.toHaveBeenCalled();
    await act(async () => pending.resolve(null));
    expect(title()).toBeNull();
    // a later meeting's prompt starts usable
    shell.sendState({ source: "zoom" });
    for (const control of controls()) expect(control).toBeEnabled();
  });

  it("is also the Escape key", async () => {
    const shell = fakeShell({ source: "zoom" });
    await renderPage(shell);
    await act(async () => {
      fireEvent.keyDown(window, { key: "Escape" });
    });
    expect(shell.bridge.dismiss).toHaveBeenCalledOnce();
    expect(title()).toBeNull();
  });

  it("leaves the prompt usable when the dismissal fails", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = fakeShell({ source: "zoom" });
    shell.bridge.dismiss.mockRejectedValueOnce("meeting prompt runtime is not initialized");
    await renderPage(shell);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    });
    expect(errors).toHaveBeenCalledWith("Failed to dismiss meeting prompt:", "meeting prompt runtime is not initialized");
    expect(title()).toBeInTheDocument();
    for (const control of controls()) expect(control).toBeEnabled();
  });
});

describe("Record", () => {
  it("waits for the main window's answer; a failed start leaves the prompt usable", async () => {
    const shell = fakeShell({ source: "zoom" });
    await renderPage(shell);
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await act(async () => {});
    for (const control of controls()) expect(control).toBeDisabled();
    shell.answer({ started: false });
    expect(title()).toBeInTheDocument();
    for (const control of controls()) expect(control).toBeEnabled();
  });

  it("becomes usable again when the request cannot be sent", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = fakeShell({ source: "zoom" });
    shell.bridge.startRecording.mockRejectedValueOnce("bridge: cannot reach the application");
    await renderPage(shell);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Record" }));
    });
    expect(errors).toHaveBeenCalledWith("Failed to start recording from meeting prompt:", "bridge: cannot reach the application");
    for (const control of controls()) expect(control).toBeEnabled();
  });
});
