// Hands the meeting-detection setting to the backend, which stores it and starts or stops its
// detector. At mount the backend's value is asked first and only a different one is handed over:
// the backend writes the settings file when it stores the flag, and a file the page could not read
// (the page then runs on the defaults) must stay as it was. Every later change is handed over.
import { useEffect, useRef } from "react";
import { useTypedSetting } from "../settings/typedSetting";
import { getMeetingDetectionEnabled, setMeetingDetectionEnabled } from "../shell/shortcutServices";

export interface MeetingDetectionBackend {
  get(): Promise<boolean>;
  set(enabled: boolean): Promise<unknown>;
}

const shellMeetingDetection: MeetingDetectionBackend = { get: getMeetingDetectionEnabled, set: setMeetingDetectionEnabled };

export function MeetingDetectionSync({ backend = shellMeetingDetection }: { backend?: MeetingDetectionBackend }) {
  const [enabled] = useTypedSetting("recording.meetingDetectionEnabled");
  const mounted = useRef(false);
  useEffect(() => {
    const first = !mounted.current;
    mounted.current = true;
    const handOver = async () => {
      if (first && (await backend.get()) === enabled) return;
      await backend.set(enabled);
    };
    handOver().catch((error: unknown) => console.error("Failed to sync meeting detection:", error));
  }, [backend, enabled]);
  return null;
}
