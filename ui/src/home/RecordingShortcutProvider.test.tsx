import { act, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfigStore, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { getPanel, setPanel, setRecordingActive } from "../queue/inputPanel";
import type { AudioDevice } from "../shell/recordServices";
import { RecordingShortcutProvider, useRecordingShortcut, type RecordingShortcutServices, type RecordingShortcutValue } from "./RecordingShortcutProvider";
import type { ShortcutKeyState } from "../shell/shortcutServices";
import { fakeRecordingBackend, recordingPage } from "./recordingBackend.testSupport";

const toasts = vi.hoisted(() => ({ showToast: vi.fn() }));
vi.mock("../components/toasts", async (importOriginal) => ({ ...(await importOriginal<typeof import("../components/toasts")>()), showToast: toasts.showToast }));

const DEVICES: AudioDevice[] = [
  { id: "0", name: "Speakers", isInput: false, isDefault: true },
  { id: "1", name: "Microphone", isInput: true, isDefault: true },
  { id: "2", name: "Headset", isInput: true, isDefault: false },
];

type Handler = (payload?: unknown) => void;

/**
 * The shell and the backend as the provider sees them, and the page's running recording over that
 * backend; registrations can be held open by the test.
 */
function fakeServices() {
  const registered = new Map<string, (state: ShortcutKeyState) => void>();
  const calls: string[] = [];
  const prompts = new Set<Handler>();
  const backend = fakeRecordingBackend(DEVICES);
  const { recording, page } = recordingPage(backend);
  let gate: Promise<void> = Promise.resolve();
  const services = {
    shortcuts: {
      register: vi.fn(async (accelerator: string, handler: (state: ShortcutKeyState) => void) => {
        calls.push(`register ${accelerator}`);
        await gate;
        registered.set(accelerator, handler);
        return null;
      }),
      unregister: vi.fn(async (accelerator: string) => {
        calls.push(`unregister ${accelerator}`);
        registered.delete(accelerator);
        return null;
      }),
      isRegistered: vi.fn(async (accelerator: string) => registered.has(accelerator)),
    },
    getAudioDevices: vi.fn(async () => DEVICES),
    startRecord: vi.fn((devices: AudioDevice[]) => page.services.startRecord(devices, null)),
    onMeetingPromptStartRecording: (handler: Handler) => {
      prompts.add(handler);
      return () => void prompts.delete(handler);
    },
    emitMeetingPromptRecordingResult: vi.fn(async (_result: { started: boolean }) => {}),
  } satisfies RecordingShortcutServices;
  return {
    services,
    recordings: backend,
    recording,
    /** This page's side of the backend: its event channel can drop and reconnect. */
    channel: page,
    stopRecord: page.services.stopRecord,
    registered,
    calls,
    holdRegistrations() {
      let open!: () => void;
      gate = new Promise((resolve) => (open = resolve));
      return () => {
        gate = Promise.resolve();
        open();
      };
    },
    press: (accelerator: string, state: ShortcutKeyState) => act(() => registered.get(accelerator)?.(state)),
    prompt: (payload: unknown) => act(() => prompts.forEach((handler) => handler(payload))),
  };
}

function renderProvider({ services, recording }: ReturnType<typeof fakeServices>) {
  const current: { value: RecordingShortcutValue | null } = { value: null };
  function Probe() {
    current.value = useRecordingShortcut();
    return null;
  }
  render(
    <RecordingShortcutProvider services={services} recording={recording}>
      <Probe />
    </RecordingShortcutProvider>,
  );
  return () => current.value!;
}

beforeEach(() => {
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
});
afterEach(() => {
  act(() => {
    setRecordingActive(false);
    setPanel("none");
  });
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe("RecordingShortcutProvider", () => {
  it("registers the stored accelerator once the shortcut is enabled, and releases it when disabled", async () => {
    const fake = fakeServices();
    const shortcut = renderProvider(fake);
    await act(async () => {});
    expect(fake.services.shortcuts.register).not.toHaveBeenCalled();

    act(() => shortcut().setRecordingShortcutEnabled(true));
    await waitFor(() => expect([...fake.registered.keys()]).toEqual(["CmdOrCtrl+Shift+R"]));

    act(() => shortcut().setRecordingShortcutEnabled(false));
    await waitFor(() => expect(fake.registered.size).toBe(0));
  });

  it("applies the last wanted state when settings change while a registration is still under way", async () => {
    const fake = fakeServices();
    setSetting("recording.shortcutEnabled", true);
    const release = fake.holdRegistrations();
    const shortcut = renderProvider(fake);
    await waitFor(() => expect(fake.calls).toContain("register CmdOrCtrl+Shift+R"));

    act(() => shortcut().setRecordingShortcut("Alt+Space"));
    act(() => shortcut().setRecordingShortcutEnabled(false));
    act(() => shortcut().setRecordingShortcutEnabled(true));
    act(() => shortcut().setRecordingShortcut("CmdOrCtrl+Shift+D"));
    release();

    await waitFor(() => expect(fake.calls.at(-1)).toBe("register CmdOrCtrl+Shift+D"));
    await waitFor(() => expect([...fake.registered.keys()]).toEqual(["CmdOrCtrl+Shift+D"]));
  });

  it("releases the shortcut while the chord recorder captures and registers it again afterwards", async () => {
    const fake = fakeServices();
    setSetting("recording.shortcutEnabled", true);
    const shortcut = renderProvider(fake);
    await waitFor(() => expect(fake.registered.has("CmdOrCtrl+Shift+R")).toBe(true));

    act(() => shortcut().setRecordingShortcutCapturing(true));
    await waitFor(() => expect(fake.registered.size).toBe(0));
    act(() => shortcut().setRecordingShortcut("Alt+Space"));
    act(() => shortcut().setRecordingShortcutCapturing(false));
    await waitFor(() => expect([...fake.registered.keys()]).toEqual(["Alt+Space"]));
  });

  it("shows a toast when the shell refuses the shortcut", async () => {
    const fake = fakeServices();
    fake.services.shortcuts.register.mockRejectedValueOnce({ code: "service", message: "already taken" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    setSetting("recording.shortcutEnabled", true);
    renderProvider(fake);
    await waitFor(() =>
      expect(toasts.showToast).toHaveBeenCalledWith(
        expect.objectContaining({ kind: "error", title: "Could not register the recording shortcut", description: expect.stringContaining("already taken") }),
      ),
    );
    expect(fake.registered.size).toBe(0);
  });

  it("starts with the default microphone on a press, ignores the held key's repeats and stops on the next press", async () => {
    const fake = fakeServices();
    setSetting("recording.shortcutEnabled", true);
    const shortcut = renderProvider(fake);
    const chord = "CmdOrCtrl+Shift+R";
    await waitFor(() => expect(fake.registered.has(chord)).toBe(true));

    fake.press(chord, "Pressed");
    await waitFor(() => expect(shortcut().isShortcutRecording).toBe(true));
    expect(fake.services.startRecord).toHaveBeenCalledWith([DEVICES[1]]);
    expect(getPanel()).toBe("record");
    // Started through the page's running recording, which every screen shows.
    expect(fake.recording.view().phase).toBe("recording");
    // The main window's combined flag follows the running recording.
    act(() => setRecordingActive(true));

    fake.press(chord, "Pressed");
    fake.press(chord, "Pressed");
    await act(async () => {});
    expect(fake.services.startRecord).toHaveBeenCalledTimes(1);
    expect(fake.stopRecord).not.toHaveBeenCalled();

    fake.press(chord, "Released");
    fake.press(chord, "Pressed");
    await waitFor(() => expect(fake.stopRecord).toHaveBeenCalledTimes(1));
    expect(shortcut().isShortcutRecording).toBe(true);

    act(() => void fake.recordings.finish());
    await waitFor(() => expect(shortcut().isShortcutRecording).toBe(false));
  });

  it("starts again once a recording's end shows, also when its end event never reached this page", async () => {
    const fake = fakeServices();
    setSetting("recording.shortcutEnabled", true);
    const shortcut = renderProvider(fake);
    const chord = "CmdOrCtrl+Shift+R";
    await waitFor(() => expect(fake.registered.has(chord)).toBe(true));
    fake.press(chord, "Pressed");
    fake.press(chord, "Released");
    await waitFor(() => expect(shortcut().isShortcutRecording).toBe(true));

    // Stopped and finished while this page's event channel was down: it learns the end on reconnecting.
    fake.channel.drop();
    await act(async () => {
      await fake.stopRecord();
      fake.recordings.finish();
    });
    act(() => fake.channel.connect());
    await waitFor(() => expect(fake.recording.view().phase).toBe("idle"));
    expect(shortcut().isShortcutRecording).toBe(false);

    fake.press(chord, "Pressed");
    await waitFor(() => expect(fake.services.startRecord).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(shortcut().isShortcutRecording).toBe(true));
  });

  it("stops a recording started from the record panel instead of starting another", async () => {
    const fake = fakeServices();
    setSetting("recording.shortcutEnabled", true);
    renderProvider(fake);
    await waitFor(() => expect(fake.registered.size).toBe(1));
    fake.recordings.backend.running = { phase: "recording", startedAt: 1000, devices: [DEVICES[1]], recordingName: null };
    await act(() => fake.recording.sync());
    act(() => setRecordingActive(true));

    fake.press("CmdOrCtrl+Shift+R", "Pressed");
    await waitFor(() => expect(fake.stopRecord).toHaveBeenCalledTimes(1));
    expect(fake.services.startRecord).not.toHaveBeenCalled();
  });

  it.each([
    { name: "starts with the asked devices", options: { microphone: false, systemAudio: true }, recording: false, started: true, devices: [DEVICES[0]] },
    { name: "refuses while a recording runs", options: { microphone: true, systemAudio: false }, recording: true, started: false, devices: null },
  ])("answers a meeting prompt request: $name", async ({ options, recording, started, devices }) => {
    const fake = fakeServices();
    const shortcut = renderProvider(fake);
    await act(async () => {});
    if (recording) act(() => setRecordingActive(true));

    fake.prompt(options);
    await waitFor(() => expect(fake.services.emitMeetingPromptRecordingResult).toHaveBeenCalledWith({ started }));
    if (devices) expect(fake.services.startRecord).toHaveBeenCalledWith(devices);
    else expect(fake.services.startRecord).not.toHaveBeenCalled();
    expect(shortcut().isShortcutRecording).toBe(started);
    expect(toasts.showToast).not.toHaveBeenCalled();
  });

  it("answers {started: false} and shows a toast when the recording cannot start", async () => {
    const fake = fakeServices();
    fake.services.startRecord.mockRejectedValueOnce(new Error("device busy"));
    vi.spyOn(console, "error").mockImplementation(() => {});
    renderProvider(fake);
    await act(async () => {});

    fake.prompt({ microphone: true, systemAudio: false });
    await waitFor(() => expect(fake.services.emitMeetingPromptRecordingResult).toHaveBeenCalledWith({ started: false }));
    expect(toasts.showToast).toHaveBeenCalledWith(expect.objectContaining({ kind: "error", title: "Could not start recording", description: "device busy" }));
  });

  it("fails with a clear message outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Orphan() {
      useRecordingShortcut();
      return null;
    }
    expect(() => render(<Orphan />)).toThrow("useRecordingShortcut must be used inside <RecordingShortcutProvider>");
  });
});
