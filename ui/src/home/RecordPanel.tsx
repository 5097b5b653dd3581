// The home screen's "record" panel: device choice and the Record button while idle; the level meter,
// the elapsed time, the warning of a disk that refuses the audio, and the Stop button while a
// recording shows as running. Once stopped, the time no longer counts and Stop has nothing left to
// do: the panel says that the recording is being saved, or that it waits for room on the disk.
import { useEffect, useId, useState } from "react";
import { useT, type MessageKey } from "../i18n";
import { writeSetting } from "../settings/typedSetting";
import { barHeights, initialLevelMeter, LEVEL_METER, runLevelMeter } from "./levelMeter";
import { StopIcon } from "../components/homeIcons";
import { MicrophoneIcon } from "./meetingPromptArt";
import { formatRecordElapsed } from "./recordElapsed";
import { HOME_TAB_KEY } from "../queue/inputPanel";
import { RECORD_TAB, useRecorder, type RecorderValue } from "./RecorderProvider";
import { RecordingStorageWarning } from "./RecordingStorageWarning";
import { SilentDevices } from "./SilentDevices";
import { PoliteStatus } from "./PoliteStatus";
import { canStartRecording, deviceForSelectValue, deviceSelectValue, devicesOfKind, NO_DEVICE_VALUE, type DeviceKind } from "./recordDevices";
import type { AudioDevice } from "../shell/recordServices";
import "./recordPanel.css";

export function RecordPanel() {
  const t = useT();
  const recorder = useRecorder();

  // Showing the panel remembers it as the home tab; the recorder loads the devices when it becomes "record".
  useEffect(() => writeSetting(HOME_TAB_KEY, RECORD_TAB), []);

  if (recorder.isRecording) {
    return (
      <div className="record-panel">
        <div className="record-panel__running">
          <LevelMeter />
          <RecordingClock className="record-panel__elapsed" />
        </div>
        <SilentDevices className="recording-silence" />
        <RecordingStorageWarning warning={recorder.storageWarning} stopped={recorder.isStopping} />
        <StopButton className="record-panel__button record-panel__button--stop" iconSize={16} />
      </div>
    );
  }

  return (
    <div className="record-panel">
      <div className="record-panel__devices">
        <DeviceSelect type="input" devices={recorder.devices} device={recorder.inputDevice} setDevice={recorder.setInputDevice} />
        <DeviceSelect type="output" devices={recorder.devices} device={recorder.outputDevice} setDevice={recorder.setOutputDevice} />
      </div>
      {recorder.devicesError !== null && (
        <div className="record-panel__problem" role="alert">
          <p>{t("audioDevicesUnavailable", { error: recorder.devicesError })}</p>
          <button type="button" className="record-panel__retry" onClick={() => void recorder.reloadDevices()}>
            {t("audioDevicesRetry")}
          </button>
        </div>
      )}
      <button
        type="button"
        className="record-panel__button"
        disabled={!canStartRecording(recorder.inputDevice, recorder.outputDevice)}
        onClick={() => void recorder.startRecord()}
      >
        <MicrophoneIcon size={16} />
        {t("startRecord")}
      </button>
    </div>
  );
}

/** The running recording's elapsed time, as minutes and seconds. */
export function ElapsedTime({ seconds, className }: { seconds: number; className?: string }) {
  return (
    <time className={className} dateTime={`PT${seconds}S`}>
      {formatRecordElapsed(seconds)}
    </time>
  );
}

/** What the recording's controls say in place of its time: while it starts, and once it is stopped. */
function clockStatus({ isStarting, isStopping, storageWarning }: RecorderValue): MessageKey | null {
  if (isStarting) return "recordingStarting";
  if (isStopping) return storageWarning ? "recordingStoppedWaits" : "recordingSaving";
  return null;
}

/**
 * The recording's elapsed time. While its devices start (their first audio has not arrived, and
 * its time does not count yet), and once it is stopped (nothing more is recorded, though saving
 * may wait for room on the disk), a status in its place, which screen readers are told politely.
 */
export function RecordingClock({ className }: { className: string }) {
  const t = useT();
  const recorder = useRecorder();
  const status = clockStatus(recorder);
  return (
    <span className={status ? `${className} ${className}--status` : className}>
      <PoliteStatus text={status ? t(status) : ""} />
      {!status && <ElapsedTime seconds={recorder.recordElapsed} />}
    </span>
  );
}

/**
 * The recording's Stop. Once the recording is stopped it stays in its place, marked unavailable,
 * so that the focus a press left on it stays there; it does nothing more.
 */
export function StopButton({ className, iconSize }: { className: string; iconSize: number }) {
  const t = useT();
  const { isStopping, stopRecord } = useRecorder();
  return (
    <button
      type="button"
      className={className}
      aria-disabled={isStopping || undefined}
      onClick={() => {
        if (!isStopping) void stopRecord();
      }}
    >
      <StopIcon size={iconSize} />
      {t("stopRecording")}
    </button>
  );
}

export interface DeviceSelectProps {
  type: DeviceKind;
  devices: readonly AudioDevice[];
  device: AudioDevice | null;
  setDevice(device: AudioDevice | null): void;
}

export function DeviceSelect({ type, devices, device, setDevice }: DeviceSelectProps) {
  const t = useT();
  const id = useId();
  const shown = devicesOfKind(devices, type);
  const value = deviceSelectValue(device);
  return (
    <div className="record-panel__field">
      <label htmlFor={id} className="record-panel__label">
        {t(type === "input" ? "microphone" : "speakers")}
      </label>
      <select
        id={id}
        className="record-panel__select"
        value={shown.some((entry) => entry.id === value) ? value : NO_DEVICE_VALUE}
        onChange={(event) => setDevice(deviceForSelectValue(shown, event.target.value))}
      >
        <option value={NO_DEVICE_VALUE}>{t("noRecord")}</option>
        {shown.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.name}
          </option>
        ))}
      </select>
    </div>
  );
}

/** Five bars following the backend's "record_level" events while mounted. */
export function LevelMeter() {
  const { listenLevel } = useRecorder();
  const [meter, setMeter] = useState(() => initialLevelMeter(Date.now()));
  useEffect(() => runLevelMeter({ listen: listenLevel, render: setMeter }), [listenLevel]);
  const heights = barHeights(meter);
  return (
    <div className="level-meter" aria-hidden="true" style={{ height: LEVEL_METER.fullHeightPx, opacity: meter.silent ? 0.4 : 1 }}>
      {heights.map((height, index) => (
        <span key={index} className="level-meter__bar" style={{ height }} />
      ))}
    </div>
  );
}
