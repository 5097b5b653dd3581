// A running recording, its Stop, the devices that give no audio and its storage warning where
// nothing else of the page is left to show it: the crash screen. Stopping finishes the recording as
// the record panel's Stop does (it becomes a project).
import { useSyncExternalStore } from "react";
import { StopIcon } from "../components/homeIcons";
import { useT } from "../i18n";
import type { RunningRecording } from "./runningRecording";
import { RecordingStorageWarning } from "./RecordingStorageWarning";
import { SilentDevicesStatus } from "./SilentDevices";
import "./recordPanel.css";

export function RecordingStop({ recording, onFailure }: { recording: RunningRecording; onFailure(error: unknown): void }) {
  const t = useT();
  const { phase } = useSyncExternalStore(recording.subscribe, recording.view);
  const storageWarning = useSyncExternalStore(recording.subscribe, recording.storageWarning);
  const silentDevices = useSyncExternalStore(recording.subscribe, recording.silentDevices);
  if (phase === "idle") return null;
  const stopping = phase === "stopping";
  return (
    <div className="recording-stop" role="group" aria-label={t("recordingControls")}>
      <p className="recording-stop__text" role="status">
        {stopping ? t("recordingSaving") : t("recordingStillRunning")}
      </p>
      <button type="button" className="btn btn-primary" disabled={stopping} onClick={() => void recording.stop().catch(onFailure)}>
        <StopIcon size={12} />
        {t("stopRecording")}
      </button>
      {!stopping && <SilentDevicesStatus names={silentDevices} className="recording-silence recording-silence--wide" />}
      <RecordingStorageWarning warning={storageWarning} stopped={stopping} className="recording-storage--wide" />
    </div>
  );
}
