// Section "Recording": meeting detection, automatic transcription of recordings and the global
// recording shortcut with its chord recorder.
import { useRecordingShortcut } from "../../home/RecordingShortcutProvider";
import { DEFAULT_RECORDING_SHORTCUT } from "../../home/shortcutKeys";
import { useT } from "../../i18n";
import { useSetting } from "../../settings/configStore";
import { SettingsGroup, SettingsRow, SettingsSwitch } from "./rows";
import { ShortcutRecorder } from "./ShortcutRecorder";

const MEETING_SERVICES = ["Google Meet", "Zoom", "Microsoft Teams"] as const;

function MeetingServiceChips() {
  const t = useT();
  return (
    <ul className="meeting-service-chips" aria-label={t("supportedMeetingServices")}>
      {MEETING_SERVICES.map((name) => (
        <li key={name} className="meeting-service-chip">
          <span className="meeting-service-logo" aria-hidden="true">
            {name.charAt(0)}
          </span>
          {name}
        </li>
      ))}
    </ul>
  );
}

export function RecordingSettingsSection() {
  const t = useT();
  const [meetingDetection, setMeetingDetection] = useSetting("recording.meetingDetectionEnabled", false);
  const [autoTranscribe, setAutoTranscribe] = useSetting("recording.autoTranscribeAfterRecording", false);
  const { recordingShortcutEnabled, setRecordingShortcutEnabled, recordingShortcut, setRecordingShortcut, setRecordingShortcutCapturing } =
    useRecordingShortcut();
  return (
    <>
      <SettingsGroup title={t("meetingDetection")}>
        <SettingsRow label={<MeetingServiceChips />} description={t("meetingDetectionInfo")} fullDescription>
          <SettingsSwitch checked={meetingDetection} onCheckedChange={setMeetingDetection} label={t("meetingDetection")} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title={t("recordingControls")}>
        <SettingsRow label={t("autoTranscribeAfterRecording")} description={t("autoTranscribeAfterRecordingInfo")}>
          <SettingsSwitch checked={autoTranscribe} onCheckedChange={setAutoTranscribe} />
        </SettingsRow>
        <SettingsRow label={t("recordingShortcutEnabled")} description={t("recordingShortcutEnabledInfo")}>
          <SettingsSwitch checked={recordingShortcutEnabled} onCheckedChange={setRecordingShortcutEnabled} />
        </SettingsRow>
        {recordingShortcutEnabled ? (
          <SettingsRow label={t("recordingShortcut")} description={t("recordingShortcutInfo")}>
            <ShortcutRecorder
              value={recordingShortcut}
              onChange={setRecordingShortcut}
              defaultValue={DEFAULT_RECORDING_SHORTCUT}
              onCapturingChange={setRecordingShortcutCapturing}
            />
          </SettingsRow>
        ) : null}
      </SettingsGroup>
    </>
  );
}
