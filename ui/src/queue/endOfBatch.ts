// What the user is told when a run of the queue ends (a notification after a batch, the success
// sound, the window brought forward) and the analytics events sent along the way. None of it may
// affect the queue: every failure stays in the console.
import { t } from "../i18n";
import type { SettingKey, SettingValue } from "../settings/settingsKeys";
import type { BatchSummary } from "./queueState";

export interface RunEnd {
  /** Jobs of the run that finished successfully. */
  finished: number;
  /** Jobs queued when the run started. */
  total: number;
  summary: BatchSummary | null;
}

export interface EndOfBatchServices {
  setting<K extends SettingKey>(key: K): SettingValue<K>;
  notificationPermitted(): Promise<boolean>;
  /** Asks for notification permission; answers the platform's answer ("granted" or otherwise). */
  requestNotificationPermission(): Promise<string>;
  notify(notice: { title: string; body: string }): Promise<unknown>;
  playSuccessSound(): Promise<unknown>;
  /** Un-minimises and focuses the main window. */
  focusMainWindow(): Promise<unknown>;
  log(message: string, error?: unknown): void;
}

/** The body of the batch notification: exported transcripts while auto-export is on, else transcribed files. */
export function batchNoticeBody(end: RunEnd, autoExportEnabled: boolean): string {
  if (autoExportEnabled) {
    const exported = end.summary ? end.summary.exported + end.summary.fallback : 0;
    return t("batchFinishedExported", { count: exported });
  }
  return t("batchFinishedFiles", { count: end.finished });
}

async function notifyBatch(services: EndOfBatchServices, body: string): Promise<void> {
  let permitted = await services.notificationPermitted();
  if (!permitted) permitted = (await services.requestNotificationPermission()) === "granted";
  if (permitted) await services.notify({ title: t("batchFinishedTitle"), body });
}

/** The end of a run: notification (batches only), success sound, focus; nothing when no job finished. */
export function announceRunEnd(services: EndOfBatchServices, end: RunEnd): void {
  if (end.finished < 1) return;
  if (end.total > 1 && end.summary) {
    const autoExport = services.setting("transcription.autoExport").enabled;
    const body = batchNoticeBody(end, autoExport);
    void Promise.resolve()
      .then(() => notifyBatch(services, body))
      .catch((error) => services.log("Notification error:", error));
  }
  if (services.setting("transcription.soundOnFinish")) {
    void Promise.resolve()
      .then(() => services.playSuccessSound())
      .catch((error) => services.log("could not play the success sound:", error));
  }
  if (services.setting("transcription.focusOnFinish")) {
    void Promise.resolve()
      .then(() => services.focusMainWindow())
      .catch((error) => services.log("could not focus the main window:", error));
  }
}

export interface AnalyticsServices {
  /** The settings file's "analytics_enabled" (undefined when absent). */
  readEnabled(): Promise<unknown>;
  send(name: string, props: Record<string, unknown>): Promise<unknown>;
  debug(message: string, error?: unknown): void;
}

/** Sends an analytics event unless "analytics_enabled" is exactly false; never waits, never throws. */
export function trackEvent(services: AnalyticsServices, name: string, props: Record<string, unknown>): void {
  void services
    .readEnabled()
    .catch(() => undefined)
    .then((enabled) => {
      if (enabled === false) return;
      return services.send(name, props);
    })
    .catch((error) => services.debug("analytics track failed", error));
}

export interface MetadataAudio {
  duration: number;
  preload: string;
  src: string;
  onloadedmetadata: (() => void) | null;
  onerror: (() => void) | null;
  removeAttribute(name: string): void;
  load(): void;
}

/**
 * The duration of a media file in seconds, read from its metadata by an audio element; null on an
 * error or when no metadata arrives in `timeoutMs`. The element is released either way.
 */
export function readMediaDuration(src: string, createAudio: () => MetadataAudio, timeoutMs = 5000): Promise<number | null> {
  return new Promise((resolve) => {
    const audio = createAudio();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const done = (seconds: number | null) => {
      clearTimeout(timer);
      audio.onloadedmetadata = null;
      audio.onerror = null;
      audio.removeAttribute("src");
      audio.load();
      resolve(seconds !== null && Number.isFinite(seconds) && seconds > 0 ? seconds : null);
    };
    timer = setTimeout(() => done(null), timeoutMs);
    audio.onloadedmetadata = () => done(audio.duration);
    audio.onerror = () => done(null);
    audio.preload = "metadata";
    audio.src = src;
  });
}

/** The events after which a sound plays no more unless something plays it again. */
const SOUND_ENDS = ["ended", "error", "pause", "stalled"] as const;

export interface SoundAudio {
  play(): Promise<void>;
  addEventListener(type: (typeof SOUND_ENDS)[number], listener: () => void, options: { signal: AbortSignal }): void;
}

/** Sounds started and not yet ended, failed, paused or stalled (see `playHeldSound`). */
const soundsInFlight = new Set<SoundAudio>();

/** How many sounds are playing or about to (for tests). */
export function soundsInFlightCount(): number {
  return soundsInFlight.size;
}

/**
 * Plays a sound from an element no page object refers to. Such an element may be garbage-collected
 * while it loads (WebKit does), and the sound is then silently never heard, its play() never
 * settled; so the element is held while it plays. A sound that ends, fails, is paused or stalls
 * plays no more by itself: it is let go then, or it would be held for the page's life.
 */
export function playHeldSound(createAudio: () => SoundAudio): Promise<void> {
  const audio = createAudio();
  soundsInFlight.add(audio);
  const listening = new AbortController();
  const release = () => {
    soundsInFlight.delete(audio);
    listening.abort();
  };
  for (const type of SOUND_ENDS) audio.addEventListener(type, release, { signal: listening.signal });
  return audio.play().catch((error: unknown) => {
    release();
    throw error;
  });
}
