import { describe, expect, it } from "vitest";
import { t } from "../i18n";
import type { AudioDevice } from "../shell/recordServices";
import { createShortcutRecording, START_FAILED, STOP_FAILED } from "./shortcutRecording";

const mic: AudioDevice = { id: "0", name: "Microphone", isInput: true, isDefault: true };
const speakers: AudioDevice = { id: "1", name: "Speakers", isInput: false, isDefault: true };

interface Deferred {
  resolve(value?: unknown): void;
  reject(error: unknown): void;
}

// Backend calls stay pending until the test answers them, so a press can arrive mid-start or mid-stop.
function setup(devices: AudioDevice[] = [mic, speakers]) {
  const calls: string[] = [];
  const pending: Deferred[] = [];
  const toasts: string[] = [];
  const logged: string[] = [];
  const published: boolean[] = [];
  const deferredCall = (name: string, answer?: unknown) =>
    new Promise((resolve, reject) => {
      calls.push(name);
      pending.push({ resolve: (value) => resolve(value ?? answer), reject });
    });
  const recording = createShortcutRecording({
    getAudioDevices: () => deferredCall("get_audio_devices", devices) as Promise<AudioDevice[]>,
    startRecord: (chosen) => deferredCall(`start_record ${chosen.map((device) => device.name).join(",")}`),
    stopRecord: () => deferredCall("stop_record"),
    publishShortcutRecording: (running) => published.push(running),
    reportStartFailed: (description) => toasts.push(`recordingShortcutStartFailed: ${description}`),
    reportStopFailed: (description) => toasts.push(`recordingShortcutStopFailed: ${description}`),
    messageText: (key) => t(key, undefined, "en-US"),
    log: (message) => logged.push(message),
  });
  /** Answers the oldest pending call, then lets the recording's code run on. */
  const answer = async (outcome: { value?: unknown; error?: unknown } = {}) => {
    const call = pending.shift()!;
    if ("error" in outcome) call.reject(outcome.error);
    else call.resolve(outcome.value);
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const answerAll = async () => {
    while (pending.length > 0) await answer();
  };
  return { recording, calls, pending, toasts, logged, published, answer, answerAll };
}

describe("the shortcut's key chord", () => {
  it("held down starts one recording; released and pressed again stops it", async () => {
    const { recording, calls, published, answerAll } = setup();
    recording.onShortcut("Pressed");
    recording.onShortcut("Pressed");
    recording.onShortcut("Pressed");
    await answerAll();
    expect(calls).toEqual(["get_audio_devices", "start_record Microphone"]);
    expect(published).toEqual([true]);

    recording.onShortcut("Released");
    recording.onShortcut("Pressed");
    await answerAll();
    expect(calls.at(-1)).toBe("stop_record");
  });

  it("a second press during a start is refused", async () => {
    const { recording, calls, answerAll } = setup();
    recording.onShortcut("Pressed");
    recording.onShortcut("Released");
    recording.onShortcut("Pressed");
    await answerAll();
    expect(calls).toEqual(["get_audio_devices", "start_record Microphone"]);
  });

  it("stops a recording started from the record panel and never starts a second one", async () => {
    const { recording, calls, published, answerAll } = setup();
    recording.setNormalRecordingActive(true);
    recording.onShortcut("Pressed");
    await answerAll();
    // Also while the backend is still finishing after the panel's Stop: the emit has no effect there.
    expect(calls).toEqual(["stop_record"]);

    recording.recordingEnded();
    expect(published).toEqual([]);
  });

  it("after a stop by the chord, presses do nothing until the recording ends", async () => {
    const { recording, calls, published, answerAll } = setup();
    recording.onShortcut("Pressed");
    await answerAll();
    recording.onShortcut("Released");
    recording.onShortcut("Pressed");
    await answerAll();
    recording.onShortcut("Released");
    recording.onShortcut("Pressed");
    await answerAll();
    expect(calls.filter((call) => call === "stop_record")).toHaveLength(1);

    recording.recordingEnded();
    expect(published).toEqual([true, false]);
    recording.onShortcut("Released");
    recording.onShortcut("Pressed");
    await answerAll();
    expect(calls.slice(-2)).toEqual(["get_audio_devices", "start_record Microphone"]);
  });

  it("a key still held when the registration changes does not swallow the next press", async () => {
    const { recording, calls, answerAll } = setup();
    recording.onShortcut("Pressed");
    await answerAll();
    recording.clearKeyHeld();
    recording.onShortcut("Pressed");
    await answerAll();
    expect(calls.at(-1)).toBe("stop_record");
  });
});

describe("starting with the default devices", () => {
  it.each([
    { name: "no default input or output at the backend", devices: undefined, fail: "get_audio_devices", error: "no default input device", toast: "no default input device" },
    { name: "no default microphone", devices: [speakers], fail: null, error: null, toast: "No default microphone is available." },
    { name: "the device cannot be opened", devices: undefined, fail: "start_record", error: new Error("cannot open device 0"), toast: "cannot open device 0" },
    { name: "a structured error", devices: undefined, fail: "start_record", error: { code: "E", message: "busy" }, toast: "busy (E)" },
  ])("$name: the toast says why, nothing else changes", async ({ devices, fail, error, toast }) => {
    const { recording, calls, pending, toasts, logged, published, answer, answerAll } = setup(devices);
    const started = recording.start({ microphone: true, systemAudio: false });
    while (pending.length > 0) {
      const failing = fail !== null && calls[calls.length - 1].startsWith(fail);
      await answer(failing ? { error } : {});
    }
    expect(await started).toBe(false);
    expect(toasts).toEqual([`recordingShortcutStartFailed: ${toast}`]);
    expect(logged).toEqual([START_FAILED]);
    expect(published).toEqual([]);

    // Starting is cleared: the next attempt runs.
    const before = calls.length;
    void recording.start({ microphone: true, systemAudio: false });
    await answerAll();
    expect(calls.length).toBeGreaterThan(before);
  });

  it("a failed stop is reported and the next press stops again", async () => {
    const { recording, calls, toasts, logged, answer, answerAll } = setup();
    recording.setNormalRecordingActive(true);
    recording.onShortcut("Pressed");
    await answer({ error: "event bus closed" });
    expect(toasts).toEqual(["recordingShortcutStopFailed: event bus closed"]);
    expect(logged).toEqual([STOP_FAILED]);
    recording.onShortcut("Released");
    recording.onShortcut("Pressed");
    await answerAll();
    expect(calls).toEqual(["stop_record", "stop_record"]);
  });
});

describe("meeting prompt requests", () => {
  it.each([
    { payload: { microphone: false, systemAudio: true }, sent: "start_record Speakers" },
    { payload: { microphone: true, systemAudio: true }, sent: "start_record Microphone,Speakers" },
  ])("$payload records $sent", async ({ payload, sent }) => {
    const { recording, calls, answerAll } = setup();
    const result = recording.meetingPromptRequest(payload);
    await answerAll();
    expect(await result).toEqual({ started: true });
    expect(calls.at(-1)).toBe(sent);
  });

  it.each([
    { name: "while a recording runs", prepare: (r: ReturnType<typeof setup>["recording"]) => r.setNormalRecordingActive(true) },
    { name: "while one is starting", prepare: (r: ReturnType<typeof setup>["recording"]) => void r.start({ microphone: true, systemAudio: false }) },
  ])("$name answers not started, without a toast", async ({ prepare }) => {
    const { recording, toasts } = setup();
    prepare(recording);
    expect(await recording.meetingPromptRequest({ microphone: true, systemAudio: false })).toEqual({ started: false });
    expect(toasts).toEqual([]);
  });
});
