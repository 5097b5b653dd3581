import { act, render, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { getPanel, setPanel, subscribeRecordingActive } from "../queue/inputPanel";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { ErrorDialogProvider, useErrorDialog } from "../components/errorDialogState";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../settings/configStore";
import type { AudioDevice, RecordingInProgress, RecordStorage } from "../shell/recordServices";
import type { CreateProjectOptions } from "../projects/projectStore";
import { resetLocaleForTests, setLocale, t, type Locale } from "../i18n";
import { RecordPanel } from "./RecordPanel";
import { RecordingBar } from "./RecordingBar";
import { RecorderProvider } from "./RecorderProvider";
import { fakeRecordingBackend, recordingPage } from "./recordingBackend.testSupport";

const session = vi.hoisted(() => ({
  setPanel: vi.fn(),
  queue: { hydrate: vi.fn(() => "job-1"), transcribeJob: vi.fn() },
}));
vi.mock("../queue/SessionProvider", () => ({ useSession: () => session }));
const toasts = vi.hoisted(() => ({ showToast: vi.fn() }));
vi.mock("../components/toasts", async (importOriginal) => ({ ...(await importOriginal<typeof import("../components/toasts")>()), showToast: toasts.showToast }));

const DEVICES: AudioDevice[] = [
  { id: "0", name: "Speakers", isInput: false, isDefault: true },
  { id: "1", name: "Microphone", isInput: true, isDefault: true },
  { id: "2", name: "Headset", isInput: true, isDefault: false },
  { id: "3", name: "HDMI", isInput: false, isDefault: false },
];

const recordingNow = (): RecordingInProgress => ({ phase: "recording", startedAt: Date.now(), devices: [DEVICES[1]], recordingName: null });

/**
 * The backend, with a recording already running when given one, and the page's running recording
 * over it, connected as the application connects its own.
 */
function fakeBackend(running: RecordingInProgress | null = null) {
  const fake = fakeRecordingBackend(DEVICES);
  fake.backend.running = running;
  const projects = { createProject: vi.fn(async (options: CreateProjectOptions) => ({ recordPath: `/p/${options.name}/project.json`, mediaPath: `/p/${options.name}/media.wav` })) };
  const { recording, page, disconnect: stop } = recordingPage(fake, {
    end: {
      preferences: () => ({
        projectsPath: null,
        language: getSetting<{ lang?: string }>("transcription.modelOptions", {}).lang,
        autoTranscribe: getSetting<boolean>("recording.autoTranscribeAfterRecording", false) === true,
      }),
      createProject: (options) => projects.createProject(options),
      showWarning: (description) => void toasts.showToast({ kind: "warning", title: t("recordingRecoveredWarning"), description }),
      showError: (description) => void toasts.showToast({ kind: "error", title: t("error"), description }),
      messageText: (key, params) => t(key, params),
    },
    recordingEnded: () => setPanel("none"),
  });
  disconnect.push(stop);
  return { fake, backend: fake.backend, services: page.services, recording, projects };
}
const disconnect: Array<() => void> = [];

function ErrorDialogProbe() {
  const { open, log } = useErrorDialog();
  return open ? <output aria-label="error dialog">{log}</output> : null;
}

function renderPanel({ services, recording, projects }: ReturnType<typeof fakeBackend>, Controls: () => ReactNode = RecordPanel) {
  const view = render(
    <ErrorDialogProvider>
      <RecorderProvider services={services} recording={recording}>
        <Controls />
        <ErrorDialogProbe />
      </RecorderProvider>
    </ErrorDialogProvider>,
  );
  return { projects, ...view };
}

const microphone = () => screen.getByRole("combobox", { name: "Microphone" });
const speakers = () => screen.getByRole("combobox", { name: "Speakers" });
const optionNames = (select: HTMLElement) => within(select).getAllByRole("option").map((option) => option.textContent);

beforeEach(() => {
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
});
afterEach(() => {
  for (const stop of disconnect.splice(0)) stop();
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
    // The elapsed time is read on a held clock: it shows 00:00 however long the click takes.
    vi.useFakeTimers({ toFake: ["Date"] });
    const user = userEvent.setup();
    setSetting("transcription.modelOptions", { lang: "es-ES" });
    setSetting("recording.autoTranscribeAfterRecording", true);
    const backend = fakeBackend();
    const { projects } = renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));

    await user.click(screen.getByRole("button", { name: "Record and transcribe" }));
    expect(backend.services.keepAwake).toHaveBeenCalled();
    expect(getPanel()).toBe("record");
    expect(backend.services.startRecord).toHaveBeenCalledWith([DEVICES[1], DEVICES[0]], null);
    expect(screen.getByText("00:00")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Stop recording" }));
    expect(backend.services.stopRecord).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Stop recording" })).toBeInTheDocument();

    act(() => void backend.fake.finish("2026-03-01 10-00-00.wav", { warning: "merge failed" }));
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

  it("a failed start returns to idle, releases keep-awake and opens the error dialog", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const backend = fakeBackend();
    backend.services.startRecord.mockRejectedValue("no such device");
    renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));

    await user.click(screen.getByRole("button", { name: "Record and transcribe" }));
    expect(await screen.findByRole("status", { name: "error dialog" })).toHaveTextContent("no such device");
    expect(screen.getByRole("button", { name: "Record and transcribe" })).toBeInTheDocument();
    expect(backend.services.releaseKeepAwake).toHaveBeenCalled();
  });

  it("a stop that cannot be sent says why and keeps showing the recording, which still runs, with its Stop", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const backend = fakeBackend();
    backend.services.stopRecord.mockRejectedValue("emit failed");
    renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));

    await user.click(screen.getByRole("button", { name: "Record and transcribe" }));
    await user.click(await screen.findByRole("button", { name: "Stop recording" }));
    expect(await screen.findByRole("status", { name: "error dialog" })).toHaveTextContent("emit failed");
    expect(screen.getByRole("button", { name: "Stop recording" })).toBeInTheDocument();
    expect(backend.services.releaseKeepAwake).not.toHaveBeenCalled();
  });

  it("a start refused because another recording runs says so and shows that recording with its Stop", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const backend = fakeBackend();
    renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));
    backend.services.startRecord.mockImplementation(async () => {
      backend.backend.running = recordingNow();
      throw "A recording is already running";
    });

    await user.click(screen.getByRole("button", { name: "Record and transcribe" }));
    expect(await screen.findByRole("status", { name: "error dialog" })).toHaveTextContent("A recording is already running");
    expect(screen.getByRole("button", { name: "Stop recording" })).toBeInTheDocument();
    expect(backend.services.releaseKeepAwake).not.toHaveBeenCalled();
  });

  it("shows a recording that was running before the page started, timed from its start, and stops it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "Date"] });
    const backend = fakeBackend({ ...recordingNow(), startedAt: Date.now() - 95_000 });
    const { projects } = renderPanel(backend);
    await act(async () => vi.advanceTimersByTime(600));
    expect(screen.getByText("01:35")).toBeInTheDocument();
    await act(async () => screen.getByRole("button", { name: "Stop recording" }).click());
    expect(backend.services.stopRecord).toHaveBeenCalledTimes(1);
    act(() => void backend.fake.finish("take.wav"));
    await act(async () => vi.advanceTimersByTime(50));
    expect(projects.createProject).toHaveBeenCalledWith(expect.objectContaining({ name: "Record-take", sourcePath: "/work/day/take.wav" }));
    expect(screen.getByRole("button", { name: "Record and transcribe" })).toBeInTheDocument();
  });

  it("reports a recording without audio and saves nothing", async () => {
    const user = userEvent.setup();
    const backend = fakeBackend();
    const { projects } = renderPanel(backend);
    await waitFor(() => expect(microphone()).toHaveValue("1"));
    await user.click(screen.getByRole("button", { name: "Record and transcribe" }));

    act(() => backend.fake.fail("Recording stopped without any captured audio"));
    expect(await screen.findByRole("status", { name: "error dialog" })).toHaveTextContent("Recording stopped without any captured audio");
    expect(toasts.showToast).toHaveBeenCalledWith(expect.objectContaining({ kind: "error", title: "Error", description: "Recording stopped without any captured audio" }));
    expect(screen.getByRole("button", { name: "Record and transcribe" })).toBeInTheDocument();
    expect(projects.createProject).not.toHaveBeenCalled();
  });

  it("counts the elapsed time of a recording started elsewhere (the shortcut, another page), and its Stop button stops it", async () => {
    vi.useFakeTimers();
    const backend = fakeBackend(recordingNow());
    renderPanel(backend);
    await act(async () => {});
    expect(screen.getByText("00:00")).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(7_400));
    expect(screen.getByText("00:07")).toBeInTheDocument();
    await act(async () => screen.getByRole("button", { name: "Stop recording" }).click());
    expect(backend.services.stopRecord).toHaveBeenCalledTimes(1);
  });

  it.each([
    { controls: "the record panel", Controls: RecordPanel, locale: "en-US" as Locale, starting: "Starting…" },
    { controls: "the recording bar", Controls: RecordingBar, locale: "en-US" as Locale, starting: "Starting…" },
    { controls: "the record panel", Controls: RecordPanel, locale: "es-ES" as Locale, starting: "Iniciando…" },
  ])("$controls ($locale) shows a recording whose devices have not delivered yet as starting, told politely and not counting, then counts from its first audio", async ({ Controls, locale, starting }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "Date"] });
    setLocale(locale);
    onTestFinished(() => {
      setLocale("en-US");
      resetLocaleForTests();
    });
    const backend = fakeBackend({ ...recordingNow(), phase: "starting" });
    renderPanel(backend, Controls);
    await act(async () => {});
    const status = screen.getByRole("status");
    expect(status).toHaveTextContent(starting);
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(screen.getByRole("status")).toHaveTextContent(starting);
    expect(screen.queryByText(/^\d\d:\d\d$/)).toBeNull();
    expect(screen.getByRole("button", { name: t("stopRecording") })).toBeInTheDocument();

    // Its first audio came 2 s ago: the time counts from there, and the status says nothing more.
    await act(async () => backend.fake.audioArrives(Date.now() - 2_000));
    await act(async () => vi.advanceTimersByTime(600));
    expect(screen.getByText("00:02")).toBeInTheDocument();
    expect(status).toBeEmptyDOMElement();
  });

  it("reports a running recording while it is shown, and none once the recorder is gone", async () => {
    const flags: boolean[] = [];
    const stop = subscribeRecordingActive((active) => flags.push(active));
    const { unmount } = renderPanel(fakeBackend(recordingNow()));
    await screen.findByRole("button", { name: "Stop recording" });
    unmount();
    stop();
    expect(flags).toEqual([false, true, false]);
  });

  it("draws the level events as five bars that sink to rest and dim after a second of silence", async () => {
    vi.useFakeTimers();
    const backend = fakeBackend(recordingNow());
    const { container } = renderPanel(backend);
    await act(async () => {});
    // The strip is decoration hidden from assistive technology, so it is found by that.
    const strip = container.querySelector<HTMLElement>('div[aria-hidden="true"]')!;
    const heights = () => [...strip.children].map((bar) => (bar as HTMLElement).style.height);
    expect(strip).toHaveAttribute("aria-hidden", "true");
    expect(heights()).toEqual(["6px", "6px", "6px", "6px", "6px"]);

    act(() => backend.fake.level(5));
    for (let tick = 0; tick < 2; tick++) {
      await act(async () => {
        backend.fake.level(5);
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

describe("a disk that refuses the recording's audio", () => {
  const FOLDER = "/home/ana/.local/state/com.orvanelworks.lexora/zuvo_temp_2026-03-01";
  const diskFull = (extra: Partial<RecordStorage> = {}): RecordStorage => ({
    writing: false,
    reason: "No space left on device",
    diskFull: true,
    folder: FOLDER,
    heldSeconds: 2,
    canHoldSeconds: 600,
    lostSeconds: 0,
    ...extra,
  });
  const warning = (name: string) => screen.getByRole("alert", { name });
  const lines = (alert: HTMLElement) => [...alert.querySelectorAll("p")].map((line) => line.textContent);
  afterEach(() => resetLocaleForTests());

  it("after Stop, while the disk still refuses what is held, says the recording stopped and counts nothing down", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "Date"] });
    const backend = fakeBackend(recordingNow());
    renderPanel(backend);
    await act(async () => {});
    act(() => backend.fake.storage(diskFull({ lostSeconds: 3 })));
    await act(async () => screen.getByRole("button", { name: "Stop recording" }).click());
    act(() => backend.fake.storage(diskFull({ lostSeconds: 3 })));
    const stopped = "Recording stopped. What the memory holds is written to the disk as soon as there is room. Lost so far: 3 s";
    expect(lines(warning("The disk is full"))[1]).toBe(stopped);
    await act(async () => vi.advanceTimersByTime(3_000));
    expect(lines(warning("The disk is full"))[1]).toBe(stopped);
  });

  it.each([
    { controls: "the record panel", Controls: RecordPanel, locale: "en-US" as Locale },
    { controls: "the recording bar", Controls: RecordingBar, locale: "en-US" as Locale },
    { controls: "the record panel", Controls: RecordPanel, locale: "es-ES" as Locale },
  ])("$controls ($locale), once stopped while the disk refuses the audio, says it waits for room instead of counting time, and its Stop does nothing more", async ({ Controls, locale }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "Date"] });
    setLocale(locale);
    onTestFinished(() => {
      setLocale("en-US");
      resetLocaleForTests();
    });
    const backend = fakeBackend({ ...recordingNow(), startedAt: Date.now() - 44_000 });
    renderPanel(backend, Controls);
    await act(async () => vi.advanceTimersByTime(600));
    expect(screen.getByText("00:44")).toBeInTheDocument();
    act(() => backend.fake.storage(diskFull()));
    const stop = screen.getByRole("button", { name: t("stopRecording") });
    stop.focus();
    await act(async () => stop.click());
    expect(backend.services.stopRecord).toHaveBeenCalledTimes(1);

    expect(screen.getByRole("status")).toHaveTextContent(t("recordingStoppedWaits"));
    await act(async () => vi.advanceTimersByTime(4_000));
    expect(screen.queryByText(/^\d\d:\d\d$/)).toBeNull();
    expect(stop).toHaveAttribute("aria-disabled", "true");
    expect(stop).toHaveFocus();
    await act(async () => stop.click());
    expect(backend.services.stopRecord).toHaveBeenCalledTimes(1);

    // The disk takes the audio again: what is held is written, and the recording saved.
    act(() => backend.fake.storage({ ...diskFull(), writing: true, reason: null, diskFull: false }));
    expect(screen.getByRole("status")).toHaveTextContent(t("recordingSaving"));
    expect(screen.queryByText(/^\d\d:\d\d$/)).toBeNull();
  });

  it.each([
    { controls: "the record panel", Controls: RecordPanel },
    { controls: "the recording bar", Controls: RecordingBar },
  ])("$controls warns at once, counts the memory's room down between reports, says when audio is lost, and stops warning once the disk takes it", async ({ Controls }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "Date"] });
    const backend = fakeBackend(recordingNow());
    renderPanel(backend, Controls);
    await act(async () => {});
    const stop = screen.getByRole("button", { name: "Stop recording" });
    stop.focus();

    act(() => backend.fake.storage(diskFull()));
    expect(lines(warning("The disk is full"))).toEqual([
      "The disk is full",
      "The recording is held in memory until it can be written. Room left: 10 min 00 s",
      `Free space on the disk that holds ${FOLDER} to keep the recording.`,
    ]);
    expect(stop).toHaveFocus();

    await act(async () => vi.advanceTimersByTime(3_000));
    expect(warning("The disk is full")).toHaveTextContent("Room left: 9 min 57 s");
    act(() => backend.fake.storage(diskFull({ heldSeconds: 7, canHoldSeconds: 590 })));
    expect(warning("The disk is full")).toHaveTextContent("Room left: 9 min 50 s");

    act(() => backend.fake.storage(diskFull({ canHoldSeconds: 0, lostSeconds: 12 })));
    expect(warning("The disk is full")).toHaveTextContent("The memory is full: audio is being lost. Lost so far: 12 s");
    expect(warning("The disk is full")).not.toHaveTextContent("Room left");

    act(() => backend.fake.storage({ ...diskFull(), writing: true, reason: null, diskFull: false }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "Stop recording" })).toHaveFocus();
  });

  it.each([
    {
      locale: "en-US" as Locale,
      storage: diskFull({ reason: "Input/output error", diskFull: false, canHoldSeconds: 3700 }),
      name: "The recording cannot be written to the disk",
      texts: [
        "The recording cannot be written to the disk",
        "Input/output error",
        "The recording is held in memory until it can be written. Room left: 1 h 01 min",
        `Free space on the disk that holds ${FOLDER} to keep the recording.`,
      ],
    },
    {
      locale: "es-ES" as Locale,
      storage: diskFull({ canHoldSeconds: 45 }),
      name: "El disco está lleno",
      texts: [
        "El disco está lleno",
        "La grabación se conserva en la memoria hasta que se pueda escribir. Espacio restante: 45 s",
        `Libera espacio en el disco que contiene ${FOLDER} para conservar la grabación.`,
      ],
    },
    {
      locale: "es-ES" as Locale,
      storage: diskFull({ canHoldSeconds: 0, lostSeconds: 75 }),
      name: "El disco está lleno",
      texts: [
        "El disco está lleno",
        "La memoria está llena: se está perdiendo audio. Perdido hasta ahora: 1 min 15 s",
        `Libera espacio en el disco que contiene ${FOLDER} para conservar la grabación.`,
      ],
    },
  ])("a page opened while the disk refuses the audio warns from the backend's state: $locale, $name", async ({ locale, storage, name, texts }) => {
    // The room left counts down from the warning's arrival: on a held clock it reads as told.
    vi.useFakeTimers({ toFake: ["Date"] });
    setLocale(locale);
    renderPanel(fakeBackend({ ...recordingNow(), storage }));
    expect(lines(await screen.findByRole("alert", { name }))).toEqual(texts);
  });
});

describe("a device that gives no audio", () => {
  afterEach(() => resetLocaleForTests());

  it.each([
    { controls: "the record panel", Controls: RecordPanel, locale: "en-US" as Locale, text: "No audio from Microphone" },
    { controls: "the recording bar", Controls: RecordingBar, locale: "es-ES" as Locale, text: "No llega audio de Microphone" },
  ])("$controls names it in a polite status until it delivers again: $locale", async ({ Controls, locale, text }) => {
    setLocale(locale);
    const backend = fakeBackend(recordingNow());
    renderPanel(backend, Controls);
    await act(async () => {});
    expect(screen.queryByText(text)).toBeNull();

    act(() => backend.fake.silence(["Microphone"]));
    expect(await screen.findByText(text)).toHaveAttribute("role", "status");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();

    act(() => backend.fake.silence([]));
    await waitFor(() => expect(screen.queryByText(text)).toBeNull());
  });

  it("a page opened while devices give no audio names them from the backend's state", async () => {
    setLocale("en-US");
    renderPanel(fakeBackend({ ...recordingNow(), silentDevices: ["Microphone", "Speakers"] }));
    expect(await screen.findByText("No audio from Microphone, Speakers")).toHaveAttribute("role", "status");
  });
});
