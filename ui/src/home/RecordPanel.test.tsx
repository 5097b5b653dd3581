import { act, render, screen, waitFor, within } from "@testing-library/react";
import { getPanel, subscribeRecordingActive } from "../queue/inputPanel";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorDialogProvider, useErrorDialog } from "../components/errorDialogState";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../settings/configStore";
import type { RecordServices } from "../shell/recordServices";
import type { CreateProjectOptions } from "../projects/projectStore";
import { RecordPanel } from "./RecordPanel";
import { RecorderProvider } from "./RecorderProvider";
import type { AudioDevice } from "../shell/recordServices";

const session = vi.hoisted(() => ({
  setPanel: vi.fn(),
  queue: { hydrate: vi.fn(() => "job-1"), transcribeJob: vi.fn() },
}));
vi.mock("../queue/SessionProvider", () => ({ useSession: () => session }));
const toasts = vi.hoisted(() => ({ showToast: vi.fn() }));
vi.mock("../components/toasts", async (importOriginal) => ({ ...(await importOriginal<typeof import("../components/toasts")>()), showToast: toasts.showToast }));
vi.mock("../projects/projectStore", () => ({ projectStore: { createProject: vi.fn() }, notifyTranscriptsChanged: vi.fn() }));

const DEVICES: AudioDevice[] = [
  { id: "0", name: "Speakers", isInput: false, isDefault: true },
  { id: "1", name: "Microphone", isInput: true, isDefault: true },
  { id: "2", name: "Headset", isInput: true, isDefault: false },
  { id: "3", name: "HDMI", isInput: false, isDefault: false },
];

type Handler = (payload: unknown) => void;

/** The backend as the recorder sees it: calls are recorded, events are raised by the test. */
function fakeBackend() {
  const handlers = { level: new Set<Handler>(), finish: new Set<Handler>(), error: new Set<Handler>() };
  const on = (set: Set<Handler>) => (handler: Handler) => {
    set.add(handler);
    return () => set.delete(handler);
  };
  const services = {
    getAudioDevices: vi.fn(async () => DEVICES),
    startRecord: vi.fn(async () => null),
    stopRecord: vi.fn(async () => {}),
    onLevel: on(handlers.level),
    onFinish: on(handlers.finish),
    onError: on(handlers.error),
    keepAwake: vi.fn(async () => null),
    releaseKeepAwake: vi.fn(async () => null),
  } satisfies RecordServices;
  const raise = (kind: keyof typeof handlers, payload: unknown) => act(() => handlers[kind].forEach((handler) => handler(payload)));
  return { services, raise };
}

function ErrorDialogProbe() {
  const { open, log } = useErrorDialog();
  return open ? <output aria-label="error dialog">{log}</output> : null;
}

function renderPanel(backend: ReturnType<typeof fakeBackend>, projects = { createProject: vi.fn(async (options: CreateProjectOptions) => ({ recordPath: `/p/${options.name}/project.json`, mediaPath: `/p/${options.name}/media.wav` })) }) {
  render(
    <ErrorDialogProvider>
      <RecorderProvider services={backend.services} projects={projects as never}>
        <RecordPanel />
        <ErrorDialogProbe />
      </RecorderProvider>
    </ErrorDialogProvider>,
  );
  return projects;
}

const microphone = () => screen.getByRole("combobox", { name: "Microphone" });
const speakers = () => screen.getByRole("combobox", { name: "Speakers" });
const optionNames = (select: HTMLElement) => within(select).getAllByRole("option").map((option) => option.textContent);

beforeEach(() => {
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
});
afterEach(() => {
  vi.clearAllMocks();
  vi.useRealTimers();
});

describe("RecordPanel", () => {
  it("offers the devices of each kind and picks the default microphone and the stored 'no speakers'", async () => {
    setSetting("recording.outputDeviceId", "");
    const backend = fakeBackend();
    renderPanel(backend);

    await waitFor(() => expect(optionNames(microphone())).toEqual(["None", "Microphone", "Headset"]));
    expect(optionNames(speakers())).toEqual(["None", "Speakers", "HDMI"]);
    expect(microphone()).toHaveValue("1");
    expect(speakers()).toHaveValue("none");
    expect(getSetting("ui.homeTab", "file")).toBe("record");
    expect(backend.services.getAudioDevices).toHaveBeenCalledTimes(1);
  });

  it("reloads the devices when the home tab comes back to 'record' from another panel", async () => {
    const backend = fakeBackend();
    renderPanel(backend);
    await waitFor(() => expect(backend.services.getAudioDevices).toHaveBeenCalledTimes(1));
    act(() => setSetting("ui.homeTab", "record"));
    expect(backend.services.getAudioDevices).toHaveBeenCalledTimes(1);
    act(() => setSetting("ui.homeTab", "link"));
    act(() => setSetting("ui.homeTab", "record"));
    expect(backend.services.getAudioDevices).toHaveBeenCalledTimes(2);
  });

  it("keeps the last lists when the device list cannot be read", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const backend = fakeBackend();
    renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));
    backend.services.getAudioDevices.mockRejectedValue("no default output device");
    act(() => setSetting("ui.homeTab", "link"));
    act(() => setSetting("ui.homeTab", "record"));
    await waitFor(() => expect(backend.services.getAudioDevices).toHaveBeenCalledTimes(2));
    expect(optionNames(microphone())).toEqual(["None", "Microphone", "Headset"]);
    expect(microphone()).toHaveValue("1");
  });

  it("says why it offers no device when the look-up fails, and looks again on request", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const backend = fakeBackend();
    // The backend's error as it comes: the message, its cause and where it was raised.
    backend.services.getAudioDevices.mockRejectedValueOnce(
      "cannot connect to the sound server\n\nCaused by:\n    Connection refused\n\nLocation:\n    src/audio/pulse_devices.cpp:197:57",
    );
    renderPanel(backend);

    const problem = await screen.findByRole("alert");
    expect(problem).toHaveTextContent("The audio devices could not be listed: cannot connect to the sound server: Connection refused");
    expect(optionNames(microphone())).toEqual(["None"]);
    expect(screen.getByRole("button", { name: "Record and transcribe" })).toBeDisabled();

    await userEvent.click(within(problem).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(microphone()).toHaveValue("1"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Record and transcribe" })).toBeEnabled();
  });

  it("shows 'None' for a stored device that is gone and leaves the stored id alone", async () => {
    setSetting("recording.inputDeviceId", "9");
    renderPanel(fakeBackend());
    await waitFor(() => expect(optionNames(microphone())).toHaveLength(3));
    expect(microphone()).toHaveValue("none");
    expect(speakers()).toHaveValue("0");
    expect(getSetting("recording.inputDeviceId", null)).toBe("9");
  });

  it("disables the Record button while neither device is chosen and stores the choices", async () => {
    const user = userEvent.setup();
    renderPanel(fakeBackend());
    await waitFor(() => expect(microphone()).toHaveValue("1"));
    const record = screen.getByRole("button", { name: "Record and transcribe" });

    await user.selectOptions(microphone(), "none");
    expect(record).toBeEnabled();
    await user.selectOptions(speakers(), "none");
    expect(record).toBeDisabled();
    await user.selectOptions(speakers(), "HDMI");
    expect(record).toBeEnabled();
    expect([getSetting("recording.inputDeviceId", null), getSetting("recording.outputDeviceId", null)]).toEqual(["", "3"]);
  });

  it("records the chosen devices, keeps recording after Stop until the backend reports the file, then saves and queues it", async () => {
    const user = userEvent.setup();
    setSetting("transcription.modelOptions", { lang: "es-ES" });
    setSetting("recording.autoTranscribeAfterRecording", true);
    const backend = fakeBackend();
    const projects = renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));

    await user.click(screen.getByRole("button", { name: "Record and transcribe" }));
    expect(backend.services.keepAwake).toHaveBeenCalled();
    expect(getPanel()).toBe("record");
    expect(backend.services.startRecord).toHaveBeenCalledWith([DEVICES[1], DEVICES[0]], null);
    expect(screen.getByText("00:00")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Stop recording" }));
    expect(backend.services.stopRecord).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Stop recording" })).toBeInTheDocument();

    backend.raise("finish", { path: "/work/day/2026-03-01 10-00-00.wav", name: "2026-03-01 10-00-00.wav", warning: "merge failed" });
    await waitFor(() => expect(session.queue.transcribeJob).toHaveBeenCalledWith("job-1"));
    expect(screen.getByRole("button", { name: "Record and transcribe" })).toBeInTheDocument();
    expect(getPanel()).toBe("none");
    expect(backend.services.releaseKeepAwake).toHaveBeenCalled();
    expect(projects.createProject).toHaveBeenCalledWith(expect.objectContaining({
      name: "Record-2026-03-01 10-00-00", sourcePath: "/work/day/2026-03-01 10-00-00.wav", moveSourceMedia: true, language: "es-ES", modelPath: "elevenlabs:scribe_v2",
    }));
    expect(session.queue.hydrate).toHaveBeenCalledWith(
      expect.objectContaining({ name: "Record-2026-03-01 10-00-00", sourcePath: "/p/Record-2026-03-01 10-00-00/media.wav", segments: [] }),
      "/p/Record-2026-03-01 10-00-00/project.json", "/p/Record-2026-03-01 10-00-00/media.wav", "record",
    );
    expect(toasts.showToast).toHaveBeenCalledWith(expect.objectContaining({ kind: "warning", title: "Recording saved with reduced processing", description: "merge failed" }));
  });

  it.each([
    ["start", "startRecord", "no such device"],
    ["stop", "stopRecord", "emit failed"],
  ] as const)("a failed %s returns to idle, releases keep-awake and opens the error dialog", async (_, call, message) => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const backend = fakeBackend();
    backend.services[call].mockRejectedValue(message);
    renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));

    await user.click(screen.getByRole("button", { name: "Record and transcribe" }));
    if (call === "stopRecord") await user.click(screen.getByRole("button", { name: "Stop recording" }));
    expect(await screen.findByRole("status", { name: "error dialog" })).toHaveTextContent(message);
    expect(screen.getByRole("button", { name: "Record and transcribe" })).toBeInTheDocument();
    expect(backend.services.releaseKeepAwake).toHaveBeenCalled();
  });

  it("reports a recording without audio and saves nothing", async () => {
    const user = userEvent.setup();
    const backend = fakeBackend();
    const projects = renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));
    await user.click(screen.getByRole("button", { name: "Record and transcribe" }));

    backend.raise("error", { message: "Recording stopped without any captured audio" });
    expect(await screen.findByRole("status", { name: "error dialog" })).toHaveTextContent("Recording stopped without any captured audio");
    expect(toasts.showToast).toHaveBeenCalledWith(expect.objectContaining({ kind: "error", title: "Error", description: "Recording stopped without any captured audio" }));
    expect(screen.getByRole("button", { name: "Record and transcribe" })).toBeInTheDocument();
    expect(projects.createProject).not.toHaveBeenCalled();
  });

  it("counts the elapsed time of a recording started elsewhere, and its Stop button stops it", async () => {
    vi.useFakeTimers();
    const backend = fakeBackend();
    render(
      <ErrorDialogProvider>
        <RecorderProvider services={backend.services} externalRecording>
          <RecordPanel />
        </RecorderProvider>
      </ErrorDialogProvider>,
    );
    expect(screen.getByText("00:00")).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(7_400));
    expect(screen.getByText("00:07")).toBeInTheDocument();
    await act(async () => screen.getByRole("button", { name: "Stop recording" }).click());
    expect(backend.services.stopRecord).toHaveBeenCalledTimes(1);
  });

  it("reports a running recording while it is shown, and none once the recorder is gone", () => {
    const flags: boolean[] = [];
    const stop = subscribeRecordingActive((active) => flags.push(active));
    const { unmount } = render(
      <ErrorDialogProvider>
        <RecorderProvider services={fakeBackend().services} externalRecording>
          <RecordPanel />
        </RecorderProvider>
      </ErrorDialogProvider>,
    );
    unmount();
    stop();
    expect(flags).toEqual([false, true, false]);
  });

  it("draws the level events as five bars that sink to rest and dim after a second of silence", async () => {
    vi.useFakeTimers();
    const backend = fakeBackend();
    const { container } = render(
      <ErrorDialogProvider>
        <RecorderProvider services={backend.services} externalRecording>
          <RecordPanel />
        </RecorderProvider>
      </ErrorDialogProvider>,
    );
    // The strip is decoration hidden from assistive technology, so it is found by that.
    const strip = container.querySelector<HTMLElement>('div[aria-hidden="true"]')!;
    const heights = () => [...strip.children].map((bar) => (bar as HTMLElement).style.height);
    expect(strip).toHaveAttribute("aria-hidden", "true");
    expect(heights()).toEqual(["6px", "6px", "6px", "6px", "6px"]);

    backend.raise("level", 5);
    for (let tick = 0; tick < 2; tick++) {
      await act(async () => {
        backend.raise("level", 5);
        vi.advanceTimersByTime(60);
      });
    }
    // Two ticks rising by 0.7 towards 1 show 0.91 of each bar's range above its rest height.
    const expected = [0.5, 0.78, 1, 0.78, 0.5].map((weight) => 6 + 0.91 * weight * 12);
    heights().forEach((height, index) => expect(parseFloat(height)).toBeCloseTo(expected[index], 6));
    expect(strip.style.opacity).toBe("1");

    await act(async () => vi.advanceTimersByTime(1200));
    expect(heights()).toEqual(["6px", "6px", "6px", "6px", "6px"]);
    expect(strip.style.opacity).toBe("0.4");
  });
});
