import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { announceRunEnd, playHeldSound, readMediaDuration, soundsInFlightCount, trackEvent, type EndOfBatchServices, type MetadataAudio, type RunEnd } from "./endOfBatch";
import type { JsonValue } from "../settings/json";
import { repairSetting } from "../settings/settingsKeys";
import type { BatchSummary } from "./queueState";

function summary(exported: number, fallback: number): BatchSummary {
  return { total: 3, seconds: 10, transcribed: 3, exported, skipped: 0, fallback, failed: 0, folder: null, exceptions: [] };
}

/** Fake services that record what the user would have been told, in order. */
function fakeServices(settings: Record<string, JsonValue> = {}, permission: { granted: boolean; answer: string } = { granted: true, answer: "granted" }) {
  const told: string[] = [];
  const services: EndOfBatchServices = {
    setting: (key) => repairSetting(key, settings[key]),
    notificationPermitted: async () => permission.granted,
    requestNotificationPermission: async () => {
      told.push("permission asked");
      return permission.answer;
    },
    notify: async ({ title, body }) => told.push(`notice ${title}: ${body}`),
    playSuccessSound: async () => told.push("sound"),
    focusMainWindow: async () => told.push("focus"),
    log: vi.fn(),
  };
  return { told, services };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("end of a run", () => {
  afterEach(() => setLocale("en-US", { reload: false }));

  it.each<{ name: string; end: RunEnd; settings?: Record<string, JsonValue>; told: string[] }>([
    { name: "one file: sound and focus, no notice", end: { finished: 1, total: 1, summary: null }, told: ["sound", "focus"] },
    {
      name: "a batch without auto-export counts the transcribed files",
      end: { finished: 2, total: 3, summary: summary(0, 0) },
      told: ["notice Batch finished: 2 files transcribed", "sound", "focus"],
    },
    {
      name: "with auto-export, exports that fell back count as exported",
      end: { finished: 3, total: 3, summary: summary(1, 2) },
      settings: { "transcription.autoExport": { enabled: true } },
      told: ["notice Batch finished: 3 transcripts exported", "sound", "focus"],
    },
    {
      name: "sound and focus switched off",
      end: { finished: 1, total: 1, summary: null },
      settings: { "transcription.soundOnFinish": false, "transcription.focusOnFinish": false },
      told: [],
    },
    { name: "a run that finished nothing tells nothing", end: { finished: 0, total: 3, summary: null }, told: [] },
  ])("$name", async ({ end, settings, told }) => {
    const fake = fakeServices(settings);
    announceRunEnd(fake.services, end);
    await settled();
    expect(fake.told.sort()).toEqual([...told].sort());
  });

  it.each([
    { answer: "granted", told: ["permission asked", "notice Batch finished: 2 files transcribed"] },
    { answer: "denied", told: ["permission asked"] },
  ])("without permission it is asked for; answered $answer", async ({ answer, told }) => {
    const fake = fakeServices({ "transcription.soundOnFinish": false, "transcription.focusOnFinish": false }, { granted: false, answer });
    announceRunEnd(fake.services, { finished: 2, total: 2, summary: summary(0, 0) });
    await settled();
    expect(fake.told).toEqual(told);
  });

  it("the notice speaks the display language", async () => {
    setLocale("es-ES", { reload: false });
    const fake = fakeServices({ "transcription.soundOnFinish": false, "transcription.focusOnFinish": false });
    announceRunEnd(fake.services, { finished: 4, total: 4, summary: summary(0, 0) });
    await settled();
    expect(fake.told).toEqual(["notice Lote terminado: 4 archivos transcritos"]);
  });

  it("failures of the notice, sound and focus stay in the console", async () => {
    const fake = fakeServices();
    const broken = new Error("no session bus");
    fake.services.notify = () => Promise.reject(broken);
    fake.services.playSuccessSound = () => Promise.reject(broken);
    fake.services.focusMainWindow = () => {
      throw broken;
    };
    expect(() => announceRunEnd(fake.services, { finished: 2, total: 2, summary: summary(0, 0) })).not.toThrow();
    await settled();
    expect(fake.services.log).toHaveBeenCalledWith("Notification error:", broken);
    expect(fake.services.log).toHaveBeenCalledTimes(3);
  });
});

describe("analytics events", () => {
  it.each([
    { enabled: false, sent: false },
    { enabled: undefined, sent: true },
    { enabled: true, sent: true },
    { enabled: "false", sent: true },
    { enabled: 0, sent: true },
  ])("analytics_enabled $enabled → sent $sent", async ({ enabled, sent }) => {
    const send = vi.fn(async () => null);
    trackEvent({ readEnabled: async () => enabled, send, debug: vi.fn() }, "transcribe_started", { source: "main", file_ext: "mp3" });
    await settled();
    expect(send.mock.calls).toEqual(sent ? [["transcribe_started", { source: "main", file_ext: "mp3" }]] : []);
  });

  it("a failed read still sends; a failed send is logged at debug level", async () => {
    const broken = new Error("offline");
    const send = vi.fn(() => Promise.reject(broken));
    const debug = vi.fn();
    trackEvent({ readEnabled: () => Promise.reject(new Error("no file")), send, debug }, "transcribe_failed", {});
    await settled();
    expect(send).toHaveBeenCalledTimes(1);
    expect(debug).toHaveBeenCalledWith("analytics track failed", broken);
  });
});

describe("media duration", () => {
  function fakeAudio() {
    const audio: MetadataAudio & { released: boolean } = {
      duration: Number.NaN,
      preload: "",
      src: "",
      onloadedmetadata: null,
      onerror: null,
      released: false,
      removeAttribute(name: string) {
        if (name === "src") audio.released = true;
      },
      load() {},
    };
    return audio;
  }

  it.each([
    { duration: 61.6, answer: 61.6 },
    { duration: Number.POSITIVE_INFINITY, answer: null },
    { duration: 0, answer: null },
  ])("metadata with duration $duration answers $answer", async ({ duration, answer }) => {
    const audio = fakeAudio();
    const read = readMediaDuration("asset://a.mp3", () => audio);
    expect(audio.preload).toBe("metadata");
    audio.duration = duration;
    audio.onloadedmetadata?.();
    await expect(read).resolves.toBe(answer);
    expect(audio.released).toBe(true);
  });

  it("an error answers null and releases the element", async () => {
    const audio = fakeAudio();
    const read = readMediaDuration("asset://a.mp3", () => audio);
    audio.onerror?.();
    await expect(read).resolves.toBeNull();
    expect(audio.released).toBe(true);
  });

  it("no metadata in time answers null", async () => {
    vi.useFakeTimers();
    try {
      const audio = fakeAudio();
      const read = readMediaDuration("asset://a.mp3", () => audio, 5000);
      vi.advanceTimersByTime(5000);
      await expect(read).resolves.toBeNull();
      expect(audio.released).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("a sound played from an element of its own", () => {
  /** A sound as the page's elements are: a real event target, whose play() starts at once or is refused. */
  function audioElement(play: () => Promise<void> = () => Promise.resolve()) {
    return Object.assign(new EventTarget(), { play });
  }

  // Counted from what earlier tests left held, so that one test's failure is its own.
  let before = 0;
  beforeEach(() => void (before = soundsInFlightCount()));
  const held = () => soundsInFlightCount() - before;

  it.each([
    { event: "ended", held: false },
    { event: "error", held: false },
    { event: "pause", held: false },
    { event: "stalled", held: false },
    { event: "playing", held: true },
    { event: "timeupdate", held: true },
    { event: "waiting", held: true },
  ])("after $event it is held: $held", async ({ event, held: stillHeld }) => {
    const audio = audioElement();
    await playHeldSound(() => audio);
    expect(held()).toBe(1);
    audio.dispatchEvent(new Event(event));
    expect(held()).toBe(stillHeld ? 1 : 0);
    audio.dispatchEvent(new Event("ended"));
    expect(held()).toBe(0);
  });

  it("sounds are held each on their own", async () => {
    const first = audioElement();
    const second = audioElement();
    await playHeldSound(() => first);
    await playHeldSound(() => second);
    first.dispatchEvent(new Event("stalled"));
    expect(held()).toBe(1);
    second.dispatchEvent(new Event("ended"));
    expect(held()).toBe(0);
  });

  it("is let go when play() is refused, the refusal passed on", async () => {
    const refused = new Error("NotAllowedError");
    await expect(playHeldSound(() => audioElement(() => Promise.reject(refused)))).rejects.toBe(refused);
    expect(held()).toBe(0);
  });
});
