// A running recording where the record panel is not on screen (the transcript page, say): its
// elapsed time and a Stop button, so that a recording can always be stopped, and below them the
// devices that give no audio and the warning of a disk that refuses its audio. Once stopped, its dot
// no longer pulses.
import { useT } from "../i18n";
import { useRecorder } from "./RecorderProvider";
import { RecordingClock, StopButton } from "./RecordPanel";
import { RecordingStorageWarning } from "./RecordingStorageWarning";
import { SilentDevices } from "./SilentDevices";
import "./recordPanel.css";

export function RecordingBar() {
  const t = useT();
  const recorder = useRecorder();
  if (!recorder.isRecording) return null;
  return (
    <>
      <div className={recorder.isStopping ? "recording-bar recording-bar--stopped" : "recording-bar"} role="group" aria-label={t("recordingControls")}>
        <span className="recording-bar__dot" aria-hidden="true" />
        <RecordingClock className="recording-bar__elapsed" />
        <StopButton className="recording-bar__stop" iconSize={12} />
      </div>
      <SilentDevices className="recording-silence recording-silence--header" />
      <RecordingStorageWarning warning={recorder.storageWarning} stopped={recorder.isStopping} className="recording-storage--header" />
    </>
  );
}
