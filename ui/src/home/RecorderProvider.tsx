// The main window's recorder (`useRecorder`): the device lists and choices of the record panel,
// starting and stopping a recording, and its elapsed time. Whether a recording runs is the
// backend's word (`RunningRecording`), and every start goes through it: a recording started before
// a reload of the page, or by the shortcut or the meeting prompt, shows here with its Stop like one
// started from the panel, from the moment its start is on its way.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { HOME_TAB_KEY, setPanel, setRecordingActive } from "../queue/inputPanel";
import { useErrorDialog } from "../components/errorDialogState";
import { onSettingChange, readSetting, writeSetting } from "../settings/typedSetting";
import { errorSummary, errorText } from "../shell/errors";
import { shellRecordServices, type RecordServices } from "../shell/recordServices";
import { useSession } from "../queue/SessionProvider";
import { chooseRecordDevices, recordDevicesToStart, storedDeviceId } from "./recordDevices";
import type { AudioDevice } from "../shell/recordServices";
import { runRecordElapsed } from "./recordElapsed";
import { pageRecording } from "./pageRecording";
import type { RunningRecording, StorageWarning } from "./runningRecording";

export const INPUT_DEVICE_KEY = "recording.inputDeviceId";
export const OUTPUT_DEVICE_KEY = "recording.outputDeviceId";
export const RECORD_TAB = "record";

export interface RecorderValue {
  devices: AudioDevice[];
  inputDevice: AudioDevice | null;
  outputDevice: AudioDevice | null;
  isRecording: boolean;
  /** Started, while its devices have not all delivered their first audio: its time does not count yet. */
  isStarting: boolean;
  /** Stopped, while the backend still finishes it (a disk that refuses its audio can make that last). */
  isStopping: boolean;
  setInputDevice(device: AudioDevice | null): void;
  setOutputDevice(device: AudioDevice | null): void;
  startRecord(): Promise<void>;
  stopRecord(): Promise<void>;
  /** Whole seconds since the recording showed as started; 0 while idle. */
  recordElapsed: number;
  /** While the disk refuses the running recording's audio: what the backend last told of it. */
  storageWarning: StorageWarning | null;
  /** The names of the running recording's devices that give no audio now. */
  silentDevices: readonly string[];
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
  /** The running recording as the backend tells it (connected by whoever made it). */
  recording?: RunningRecording;
}

export function RecorderProvider({ children, services = shellRecordServices, recording = pageRecording }: RecorderProviderProps) {
  const session = useSession();
  const { setErrorDialog } = useErrorDialog();
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [inputDevice, setInput] = useState<AudioDevice | null>(null);
  const [outputDevice, setOutput] = useState<AudioDevice | null>(null);
  const [devicesError, setDevicesError] = useState<string | null>(null);
  const [recordElapsed, setRecordElapsed] = useState(0);
  const running = useSyncExternalStore(recording.subscribe, recording.view);
  const storageWarning = useSyncExternalStore(recording.subscribe, recording.storageWarning);
  const silentDevices = useSyncExternalStore(recording.subscribe, recording.silentDevices);

  // The recording's end hooks are registered once; they read everything else through this.
  const latest = useRef({ session, setErrorDialog, services });
  latest.current = { session, setErrorDialog, services };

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

  /** Shows the failure; the running recording already shows what the backend still runs. */
  const failed = useCallback((what: string, error: unknown) => {
    const text = errorText(error);
    console.error(`${what} error: `, text);
    latest.current.setErrorDialog({ open: true, log: text });
  }, []);

  const startRecord = useCallback(async () => {
    const devices = recordDevicesToStart(inputDevice, outputDevice);
    setPanel("record");
    try {
      await recording.start(() => latest.current.services.startRecord(devices, null));
    } catch (error) {
      failed("startRecord", error);
    }
  }, [inputDevice, outputDevice, failed, recording]);

  const stopRecord = useCallback(async () => {
    try {
      await recording.stop();
    } catch (error) {
      failed("stopRecord", error);
    }
  }, [failed, recording]);

  // While mounted, a finished recording joins the queue (and is transcribed when so set).
  useEffect(
    () =>
      recording.attach({
        hydrate: (project, recordPath, mediaPath, source) => latest.current.session.queue.hydrate(project, recordPath, mediaPath, source),
        transcribeJob: (jobId) => latest.current.session.queue.transcribeJob(jobId),
        openErrorDialog: (log) => latest.current.setErrorDialog({ open: true, log }),
      }),
    [recording],
  );

  const showsRecording = running.phase !== "idle";
  // While any recording runs, the home screen keeps its record panel.
  useEffect(() => setRecordingActive(showsRecording), [showsRecording]);
  // Gone (a reset of the page, say), the recorder reports no recording: nothing else would.
  useEffect(() => () => setRecordingActive(false), []);
  // Counted from the backend's start, so a recording that outlived a reload keeps its time; a start
  // on its way shows 00:00 until the backend says when it began, so the count never starts again.
  const startedAt = running.startedAt;
  useEffect(() => (startedAt !== null ? runRecordElapsed(setRecordElapsed, Date.now, startedAt) : undefined), [startedAt]);

  const value = useMemo<RecorderValue>(() => ({
    devices,
    inputDevice,
    outputDevice,
    isRecording: showsRecording,
    isStarting: running.phase === "starting",
    isStopping: running.phase === "stopping",
    setInputDevice,
    setOutputDevice,
    startRecord,
    stopRecord,
    recordElapsed,
    storageWarning,
    silentDevices,
    devicesError,
    reloadDevices: loadDevices,
    listenLevel: services.onLevel,
  }), [devices, inputDevice, outputDevice, showsRecording, running.phase, setInputDevice, setOutputDevice, startRecord, stopRecord, recordElapsed, storageWarning, silentDevices, devicesError, loadDevices, services]);

  return <RecorderContext.Provider value={value}>{children}</RecorderContext.Provider>;
}
