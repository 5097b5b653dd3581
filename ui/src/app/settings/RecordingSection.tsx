// Section "Recording": meeting detection, automatic transcription of recordings and the global
// recording shortcut with its chord recorder.
import { useRecordingShortcut } from "../../home/RecordingShortcutProvider";
import { DEFAULT_RECORDING_SHORTCUT } from "../../home/shortcutKeys";
import { useT } from "../../i18n";
import { useEffect } from "react";
import { useTypedSetting } from "../../settings/typedSetting";
import { getScreenRecordingPermissionStatus, requestScreenRecordingPermission } from "../../shell/shortcutServices";
import { SettingsGroup, SettingsRow, SettingsSwitch } from "../../components/settings/rows";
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

export interface ScreenRecordingPermission {
  status(): Promise<string>;
  request(): Promise<unknown>;
}

const shellScreenRecordingPermission: ScreenRecordingPermission = {
  status: getScreenRecordingPermissionStatus,
  request: requestScreenRecordingPermission,
};

/**
 * While meeting detection is on, the screen-recording permission (which some meeting services'
 * detection needs) is checked when the section is shown and whenever the window regains focus, and
 * asked for when the system has not decided yet.
 */
function useScreenRecordingPermissionCheck(active: boolean, permission: ScreenRecordingPermission) {
  useEffect(() => {
    if (!active) return;
    const check = () => {
      (async () => {
        if ((await permission.status()) === "not_determined") await permission.request();
      })().catch((error: unknown) => console.error("Could not check the screen recording permission:", error));
    };
    check();
    window.addEventListener("focus", check);
    return () => window.removeEventListener("focus", check);
  }, [active, permission]);
}

export function RecordingSettingsSection({ permission = shellScreenRecordingPermission }: { permission?: ScreenRecordingPermission }) {
  const t = useT();
  const [meetingDetection, setMeetingDetection] = useTypedSetting("recording.meetingDetectionEnabled");
  useScreenRecordingPermissionCheck(meetingDetection, permission);
  const [autoTranscribe, setAutoTranscribe] = useTypedSetting("recording.autoTranscribeAfterRecording");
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
