// The main window's recorder (`useRecorder`): the device lists and choices of the record panel,
// starting and stopping a recording, its elapsed time, and what happens when any recording ends.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { HOME_TAB_KEY, setPanel, setRecordingActive } from "../queue/inputPanel";
import { useErrorDialog } from "../components/errorDialogState";
import { showToast } from "../components/toasts";
import { t } from "../i18n";
import { onSettingChange, readSetting, writeSetting } from "../settings/typedSetting";
import { errorSummary, errorText } from "../shell/errors";
import { shellRecordServices, type RecordServices } from "../shell/recordServices";
import { notifyTranscriptsChanged, projectStore, type ProjectStore } from "../projects/projectStore";
import { useSession } from "../queue/SessionProvider";
import { chooseRecordDevices, recordDevicesToStart, storedDeviceId } from "./recordDevices";
import type { AudioDevice } from "../shell/recordServices";
import { runRecordElapsed } from "./recordElapsed";
import { handleRecordError, handleRecordFinish, type RecordingEndDeps } from "./recordingEnd";

export const INPUT_DEVICE_KEY = "recording.inputDeviceId";
export const OUTPUT_DEVICE_KEY = "recording.outputDeviceId";
export const RECORD_TAB = "record";

export interface RecorderValue {
  devices: AudioDevice[];
  inputDevice: AudioDevice | null;
  outputDevice: AudioDevice | null;
  isRecording: boolean;
  setIsRecording(value: boolean): void;
  setInputDevice(device: AudioDevice | null): void;
  setOutputDevice(device: AudioDevice | null): void;
  startRecord(): Promise<void>;
  stopRecord(): Promise<void>;
  /** Whole seconds since the recording showed as started; 0 while idle. */
  recordElapsed: number;
  /** Why the last look-up of the devices failed (the backend's error text); null after a good one. */
  devicesError: string | null;
  /** Looks the devices up again (after the user started the sound server, say). */
  reloadDevices(): Promise<void>;
  /** Subscribes to the level events of the running recording, for the meter. */
  listenLevel: RecordServices["onLevel"];
}

const RecorderContext = createContext<RecorderValue | null>(null);

export function useRecorder(): RecorderValue {
  const recorder = useContext(RecorderContext);
  if (!recorder) throw new Error("useRecorder must be used inside <RecorderProvider>");
  return recorder;
}

interface RecorderProviderProps {
  children: ReactNode;
  services?: RecordServices;
  projects?: Pick<ProjectStore, "createProject">;
  /** Whether a recording started elsewhere (the shortcut or the meeting prompt) is running. */
  externalRecording?: boolean;
}

export function RecorderProvider({ children, services = shellRecordServices, projects = projectStore, externalRecording = false }: RecorderProviderProps) {
  const session = useSession();
  const { setErrorDialog } = useErrorDialog();
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [inputDevice, setInput] = useState<AudioDevice | null>(null);
  const [outputDevice, setOutput] = useState<AudioDevice | null>(null);
  const [devicesError, setDevicesError] = useState<string | null>(null);
  const [isRecording, setIsRecording] = useState(false);
  const [recordElapsed, setRecordElapsed] = useState(0);

  // The finish and error listeners are registered once; they read everything else through this.
  const latest = useRef({ session, setErrorDialog, services, projects });
  latest.current = { session, setErrorDialog, services, projects };


  const releaseKeepAwake = useCallback(() => {
    void latest.current.services.releaseKeepAwake().catch((error) => console.error("Keep awake release failed: ", error));
  }, []);

  const loadDevices = useCallback(async () => {
    let list: AudioDevice[];
    try {
      list = await latest.current.services.getAudioDevices();
    } catch (error) {
      // Without a sound server, or a default device of either kind, the backend refuses; the last
      // lists stay, and the panel says why it may offer nothing.
      const text = errorText(error);
      console.error("get_audio_devices failed:", text);
      setDevicesError(errorSummary(text));
      return;
    }
    setDevicesError(null);
    const chosen = chooseRecordDevices(list, {
      inputDeviceId: readSetting(INPUT_DEVICE_KEY),
      outputDeviceId: readSetting(OUTPUT_DEVICE_KEY),
    });
    setInput(chosen.inputDevice);
    setOutput(chosen.outputDevice);
    setDevices(list);
  }, []);

  // The lists load whenever the stored home tab becomes "record", and at start when it already is.
  useEffect(() => {
    let tab = readSetting(HOME_TAB_KEY);
    if (tab === RECORD_TAB) void loadDevices();
    return onSettingChange(HOME_TAB_KEY, () => {
      const next = readSetting(HOME_TAB_KEY);
      if (next === RECORD_TAB && tab !== RECORD_TAB) void loadDevices();
      tab = next;
    });
  }, [loadDevices]);

  const setInputDevice = useCallback((device: AudioDevice | null) => {
    setInput(device);
    writeSetting(INPUT_DEVICE_KEY, storedDeviceId(device));
  }, []);
  const setOutputDevice = useCallback((device: AudioDevice | null) => {
    setOutput(device);
    writeSetting(OUTPUT_DEVICE_KEY, storedDeviceId(device));
  }, []);

  const failed = useCallback((what: string, error: unknown) => {
    releaseKeepAwake();
    setIsRecording(false);
    const text = errorText(error);
    console.error(`${what} error: `, text);
    latest.current.setErrorDialog({ open: true, log: text });
  }, [releaseKeepAwake]);

  const startRecord = useCallback(async () => {
    const { services: backend } = latest.current;
    void backend.keepAwake().catch((error) => console.error("Keep awake failed: ", error));
    setPanel("record");
    setIsRecording(true);
    try {
      await backend.startRecord(recordDevicesToStart(inputDevice, outputDevice), null);
    } catch (error) {
      failed("startRecord", error);
    }
  }, [inputDevice, outputDevice, failed]);

  const stopRecord = useCallback(async () => {
    try {
      await latest.current.services.stopRecord();
    } catch (error) {
      failed("stopRecord", error);
    }
  }, [failed]);

  useEffect(() => {
    const endDeps = (): RecordingEndDeps => ({
      preferences: () => ({
        projectsPath: readSetting("transcription.projectsPath"),
        language: readSetting("transcription.modelOptions").lang,
        autoTranscribe: readSetting("recording.autoTranscribeAfterRecording"),
      }),
      endRecording: () => {
        setIsRecording(false);
        setPanel("none");
        releaseKeepAwake();
      },
      createProject: (options) => latest.current.projects.createProject(options),
      hydrate: (project, recordPath, mediaPath, source) => latest.current.session.queue.hydrate(project, recordPath, mediaPath, source),
      transcribeJob: (jobId) => latest.current.session.queue.transcribeJob(jobId),
      notifyTranscriptsChanged,
      showWarning: (description) => void showToast({ kind: "warning", title: t("recordingRecoveredWarning"), description, position: "bottom-center" }),
      showError: (description) => void showToast({ kind: "error", title: t("error"), description, position: "bottom-center" }),
      openErrorDialog: (log) => latest.current.setErrorDialog({ open: true, log }),
      messageText: (key) => t(key),
      now: () => new Date(),
    });
    const stopFinish = services.onFinish((payload) => {
      handleRecordFinish(payload, endDeps()).catch((error) => console.error("Could not take in the finished recording:", errorText(error)));
    });
    const stopError = services.onError((payload) => handleRecordError(payload, endDeps()));
    return () => {
      stopFinish();
      stopError();
    };
  }, [services, releaseKeepAwake]);

  const showsRecording = isRecording || externalRecording;
  // While any recording runs, the home screen keeps its record panel.
  useEffect(() => setRecordingActive(showsRecording), [showsRecording]);
  // Gone (a reset of the page, say), the recorder reports no recording: nothing else would.
  useEffect(() => () => setRecordingActive(false), []);
  useEffect(() => (showsRecording ? runRecordElapsed(setRecordElapsed) : undefined), [showsRecording]);

  const value = useMemo<RecorderValue>(() => ({
    devices,
    inputDevice,
    outputDevice,
    isRecording: showsRecording,
    setIsRecording,
    setInputDevice,
    setOutputDevice,
    startRecord,
    stopRecord,
    recordElapsed,
    devicesError,
    reloadDevices: loadDevices,
    listenLevel: services.onLevel,
  }), [devices, inputDevice, outputDevice, showsRecording, setInputDevice, setOutputDevice, startRecord, stopRecord, recordElapsed, devicesError, loadDevices, services]);

  return <RecorderContext.Provider value={value}>{children}</RecorderContext.Provider>;
}
