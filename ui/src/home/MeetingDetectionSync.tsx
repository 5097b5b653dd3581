// Hands the meeting-detection setting to the backend; built with the recording settings.
export function MeetingDetectionSync() {
  return null;
}
