import { Provider as TooltipProvider } from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { RecordingShortcutProvider, type RecordingShortcutServices } from "../../home/RecordingShortcutProvider";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../../settings/configStore";
import { RecordingSettingsSection, type ScreenRecordingPermission } from "./RecordingSection";

function fakeShortcutServices() {
  const registered = new Set<string>();
  const services: RecordingShortcutServices = {
    shortcuts: {
      register: vi.fn(async (accelerator: string) => void registered.add(accelerator)),
      unregister: vi.fn(async (accelerator: string) => void registered.delete(accelerator)),
      isRegistered: async (accelerator: string) => registered.has(accelerator),
    },
    getAudioDevices: async () => [],
    startRecord: async () => null,
    onMeetingPromptStartRecording: () => () => {},
    emitMeetingPromptRecordingResult: async () => {},
  };
  return { services, registered };
}

const quietPermission = { status: async () => "not_applicable", request: async () => null };

function renderSection(services: RecordingShortcutServices, permission: ScreenRecordingPermission = quietPermission) {
  render(
    <TooltipProvider>
      <RecordingShortcutProvider services={services}>
        <RecordingSettingsSection permission={permission} />
      </RecordingShortcutProvider>
    </TooltipProvider>,
  );
}

const press = (init: { key: string; code: string; ctrlKey?: boolean; shiftKey?: boolean }) => act(() => void fireEvent.keyDown(window, init));

beforeEach(() => {
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
});

describe("RecordingSettingsSection", () => {
  it("binds the meeting detection, automatic transcription and shortcut switches to their settings", async () => {
    renderSection(fakeShortcutServices().services);
    expect(screen.getByRole("list", { name: "Supported meeting services" })).toHaveTextContent(/Google Meet.*Zoom.*Microsoft Teams/);
    expect(screen.queryByRole("button", { name: /^Change shortcut/ })).not.toBeInTheDocument();

    await userEvent.click(screen.getByRole("switch", { name: "Meeting detection" }));
    await userEvent.click(screen.getByRole("switch", { name: "Transcribe recordings automatically" }));
    await userEvent.click(screen.getByRole("switch", { name: "Global recording shortcut" }));

    expect(getSetting("recording.meetingDetectionEnabled", false)).toBe(true);
    expect(getSetting("recording.autoTranscribeAfterRecording", false)).toBe(true);
    expect(getSetting("recording.shortcutEnabled", false)).toBe(true);
    expect(screen.getByRole("button", { name: "Change shortcut, Ctrl Shift R" })).toHaveTextContent("Ctrl Shift R");
  });

  it.each([[null], [42], [{}], [[]]])("a stored shortcut of %j shows and registers the default, and stays in the file", async (stored) => {
    const fake = fakeShortcutServices();
    setSetting("recording.shortcutEnabled", true);
    setSetting("recording.shortcut", stored);
    renderSection(fake.services);
    expect(screen.getByRole("button", { name: "Change shortcut, Ctrl Shift R" })).toBeInTheDocument();
    await waitFor(() => expect([...fake.registered]).toEqual(["CmdOrCtrl+Shift+R"]));
    expect(getSetting("recording.shortcut", "")).toEqual(stored);
  });

  it("records a chord: the shortcut is released while capturing, a lone key keeps capturing, a chord is stored and registered", async () => {
    const fake = fakeShortcutServices();
    setSetting("recording.shortcutEnabled", true);
    renderSection(fake.services);
    await waitFor(() => expect(fake.registered.has("CmdOrCtrl+Shift+R")).toBe(true));

    await userEvent.click(screen.getByRole("button", { name: /^Change shortcut/ }));
    await waitFor(() => expect(fake.registered.size).toBe(0));
    expect(screen.getByRole("dialog", { name: "Change shortcut" })).toBeInTheDocument();

    press({ key: "k", code: "KeyK" });
    expect(screen.getByRole("button", { name: "Change shortcut, K" })).toHaveTextContent("K");
    expect(getSetting("recording.shortcut", "")).toBe("");

    press({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    expect(getSetting("recording.shortcut", "")).toBe("CmdOrCtrl+Shift+K");
    await waitFor(() => expect([...fake.registered]).toEqual(["CmdOrCtrl+Shift+K"]));
  });

  it("Escape ends capturing without a change; the reset button restores the default", async () => {
    const fake = fakeShortcutServices();
    setSetting("recording.shortcutEnabled", true);
    setSetting("recording.shortcut", "Alt+Space");
    renderSection(fake.services);

    await userEvent.click(screen.getByRole("button", { name: /^Change shortcut/ }));
    press({ key: "Escape", code: "Escape", ctrlKey: true });
    expect(getSetting("recording.shortcut", "")).toBe("Alt+Space");
    await waitFor(() => expect([...fake.registered]).toEqual(["Alt+Space"]));

    await userEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(getSetting("recording.shortcut", "")).toBe("CmdOrCtrl+Shift+R");
  });

  it.each([
    { status: "not_determined", requests: 2 },
    { status: "not_applicable", requests: 0 },
  ])("with meeting detection on, a $status screen recording permission is asked for at showing and on focus: $requests", async ({ status, requests }) => {
    const permission = { status: vi.fn(async () => status), request: vi.fn(async () => null) };
    renderSection(fakeShortcutServices().services, permission);
    await act(async () => {});
    expect(permission.status).not.toHaveBeenCalled();

    await userEvent.click(screen.getByRole("switch", { name: "Meeting detection" }));
    await waitFor(() => expect(permission.status).toHaveBeenCalledTimes(1));
    act(() => void window.dispatchEvent(new Event("focus")));
    await waitFor(() => expect(permission.status).toHaveBeenCalledTimes(2));
    await act(async () => {});
    expect(permission.request).toHaveBeenCalledTimes(requests);
  });
});
