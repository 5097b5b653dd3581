// The global recording shortcut and recordings started by shortcut or by the meeting prompt. The
// provider wraps the whole main window: it keeps the shortcut registered as the settings want, and
// starts recordings with the system's default devices through the page's running recording, which
// every screen shows.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { showToast } from "../components/toasts";
import { t } from "../i18n";
import { useTypedSetting } from "../settings/typedSetting";
import type { Unlisten } from "../shell/bridge";
import { errorText } from "../shell/errors";
import { getAudioDevices, startRecord } from "../shell/recordServices";
import {
  emitMeetingPromptRecordingResult,
  listenMeetingPromptStartRecording,
  shellGlobalShortcutService,
} from "../shell/shortcutServices";
import { setPanel, subscribeRecordingActive } from "../queue/inputPanel";
import type { AudioDevice } from "../shell/recordServices";
import { createShortcutRecording } from "./shortcutRecording";
import type { GlobalShortcutService } from "../shell/shortcutServices";
import { createShortcutRegistrar } from "./shortcutRegistration";
import { pageRecording } from "./pageRecording";
import type { RunningRecording } from "./runningRecording";

export interface RecordingShortcutValue {
  recordingShortcutEnabled: boolean;
  setRecordingShortcutEnabled(enabled: boolean): void;
  recordingShortcut: string;
  setRecordingShortcut(accelerator: string): void;
  setRecordingShortcutCapturing(capturing: boolean): void;
  setNormalRecordingActive(active: boolean): void;
  isShortcutRecording: boolean;
}

/** Everything the provider needs of the shell and the backend (a fake in tests). */
export interface RecordingShortcutServices {
  shortcuts: GlobalShortcutService;
  getAudioDevices(): Promise<AudioDevice[]>;
  startRecord(devices: AudioDevice[]): Promise<unknown>;
  onMeetingPromptStartRecording(handler: (payload: unknown) => void): Unlisten;
  emitMeetingPromptRecordingResult(result: { started: boolean }): Promise<unknown>;
}

export const shellRecordingShortcutServices: RecordingShortcutServices = {
  shortcuts: shellGlobalShortcutService,
  getAudioDevices,
  startRecord: (devices) => startRecord(devices, null),
  onMeetingPromptStartRecording: listenMeetingPromptStartRecording,
  emitMeetingPromptRecordingResult,
};

const RecordingShortcutContext = createContext<RecordingShortcutValue | null>(null);

export function useRecordingShortcut(): RecordingShortcutValue {
  const value = useContext(RecordingShortcutContext);
  if (!value) throw new Error("useRecordingShortcut must be used inside <RecordingShortcutProvider>");
  return value;
}

export function RecordingShortcutProvider({
  children,
  services = shellRecordingShortcutServices,
  recording: running = pageRecording,
}: {
  children: ReactNode;
  services?: RecordingShortcutServices;
  /** Where starts and stops go, so that every screen shows them. */
  recording?: Pick<RunningRecording, "start" | "stop" | "view" | "subscribe">;
}) {
  const [recordingShortcutEnabled, setEnabledSetting] = useTypedSetting("recording.shortcutEnabled");
  const [recordingShortcut, setShortcutSetting] = useTypedSetting("recording.shortcut");
  const [capturing, setCapturing] = useState(false);
  const [isShortcutRecording, setIsShortcutRecording] = useState(false);

  // The recording and registration logic lives for the provider's lifetime.
  const [machinery] = useState(() => {
    const recording = createShortcutRecording({
      getAudioDevices: () => services.getAudioDevices(),
      startRecord: (devices) => running.start(() => services.startRecord(devices)),
      stopRecord: () => running.stop(),
      publishShortcutRecording: setIsShortcutRecording,
      reportStartFailed: (description) => showToast({ kind: "error", title: t("recordingShortcutStartFailed"), description }),
      reportStopFailed: (description) => showToast({ kind: "error", title: t("recordingShortcutStopFailed"), description }),
      messageText: (key) => t(key),
    });
    const registrar = createShortcutRegistrar({
      service: services.shortcuts,
      onShortcut: (state) => recording.onShortcut(state),
      clearKeyHeld: () => recording.clearKeyHeld(),
      onRegisterFailed: (error) =>
        showToast({
          kind: "error",
          title: t("recordingShortcutRegistrationFailed"),
          description: error instanceof Error ? error.message : errorText(error),
        }),
    });
    return { recording, registrar };
  });
  const { recording, registrar } = machinery;

  useEffect(
    () => registrar.want({ enabled: recordingShortcutEnabled, accelerator: recordingShortcut, capturing }),
    [registrar, recordingShortcutEnabled, recordingShortcut, capturing],
  );

  // A recording has ended when the running recording shows none, however its end came (its event,
  // a stop from another tab, the backend's word after a reconnection).
  useEffect(
    () =>
      running.subscribe(() => {
        if (running.view().phase === "idle") recording.recordingEnded();
      }),
    [running, recording],
  );

  useEffect(() => {
    const offPrompt = services.onMeetingPromptStartRecording((payload) => {
      void recording.meetingPromptRequest(payload).then((result) =>
        services.emitMeetingPromptRecordingResult(result).catch((error: unknown) => console.error("Could not answer the meeting prompt:", error)),
      );
    });
    return offPrompt;
  }, [services, recording]);

  // A recording started here is shown on the home screen's record panel.
  useEffect(() => {
    if (isShortcutRecording) setPanel("record");
  }, [isShortcutRecording]);

  // The record panel's combined recording flag tells whether some recording runs.
  useEffect(() => subscribeRecordingActive((active) => recording.setNormalRecordingActive(active)), [recording]);

  const setRecordingShortcutCapturing = useCallback(
    (next: boolean) => {
      setCapturing(next);
      if (next) registrar.releaseForCapture();
    },
    [registrar],
  );

  const value = useMemo<RecordingShortcutValue>(
    () => ({
      recordingShortcutEnabled,
      setRecordingShortcutEnabled: (enabled) => setEnabledSetting(enabled),
      recordingShortcut,
      setRecordingShortcut: (accelerator) => setShortcutSetting(accelerator),
      setRecordingShortcutCapturing,
      setNormalRecordingActive: (active) => recording.setNormalRecordingActive(active),
      isShortcutRecording,
    }),
    [recordingShortcutEnabled, setEnabledSetting, recordingShortcut, setShortcutSetting, setRecordingShortcutCapturing, recording, isShortcutRecording],
  );

  return <RecordingShortcutContext.Provider value={value}>{children}</RecordingShortcutContext.Provider>;
}
