// Hands the meeting-detection setting to the backend, which starts or stops its detector: once at
// mount (the backend may have started with another value) and at every change.
import { useEffect } from "react";
import { useSetting } from "../settings/configStore";
import { setMeetingDetectionEnabled } from "../shell/shortcutServices";

export function MeetingDetectionSync({ apply = setMeetingDetectionEnabled }: { apply?: (enabled: boolean) => Promise<unknown> }) {
  const [enabled] = useSetting("recording.meetingDetectionEnabled", false);
  useEffect(() => {
    apply(enabled).catch((error: unknown) => console.error("Failed to sync meeting detection:", error));
  }, [apply, enabled]);
  return null;
}
