// The shell's side of the end of a run and of analytics: notification service, window control,
// the embedded success sound, the settings file's analytics switch and the backend's event command.
import { callService, convertFileSrc, embeddedMediaSrc, focusWindow, invoke } from "../shell";
import { readSetting } from "../settings/typedSetting";
import { shellPreferencesServices } from "../settings/preferences";
import { playHeldSound, readMediaDuration, type AnalyticsServices, type EndOfBatchServices, type MetadataAudio } from "./endOfBatch";
import successSound from "./success.mp3";

export const shellEndOfBatchServices: EndOfBatchServices = {
  setting: readSetting,
  notificationPermitted: () => callService<boolean>("notification", "is_permission_granted"),
  requestNotificationPermission: () => callService<string>("notification", "request_permission"),
  notify: (notice) => callService("notification", "notify", { options: notice }),
  playSuccessSound: () => playHeldSound(() => new Audio(embeddedMediaSrc(successSound))),
  async focusMainWindow() {
    await callService("window", "unminimize");
    await focusWindow();
  },
  log: (message, error) => console.error(message, error),
};

export const shellAnalyticsServices: AnalyticsServices = {
  readEnabled: () => shellPreferencesServices.readAnalytics(),
  send: (name, props) => invoke("track_analytics_event", { name, props }),
  debug: (message, error) => console.debug(message, error),
};

/** The duration of a local media file, read by the web view from its served address. */
export function localMediaDuration(path: string): Promise<number | null> {
  return readMediaDuration(convertFileSrc(path), () => new Audio() as unknown as MetadataAudio);
}
