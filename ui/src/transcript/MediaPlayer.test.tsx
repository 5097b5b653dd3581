import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import { ConfigStore, setConfigStoreForTests } from "../settings/configStore";
import { MediaPlayer, PLAYBACK_RATE_KEY } from "./MediaPlayer";
import { onPlayerTime, PLAYER_SEEK_EVENT, sendPlayerToggle, type PlayerTimeDetail } from "../components/playerEvents";

// ---- the page around the player ----

const session = vi.hoisted(() => ({ jobs: [] as Array<{ id: string; name: string; path: string }> }));
vi.mock("../queue/SessionProvider", () => ({ useSession: () => ({ queue: { jobs: session.jobs } }) }));

const shell = vi.hoisted(() => ({
  openPath: vi.fn(async (_path: string) => {}),
  getSavePath: vi.fn(async (src: string, _ext: string) => `/home/ana/${src.split("/").pop()}`),
  saveFileDialog: vi.fn(async (_options: unknown): Promise<string | null> => "/home/ana/Desktop/copy.wav"),
  copyFile: vi.fn(async (_from: string, _to: string) => null),
  pathExists: vi.fn(async (_path: string) => true),
}));
vi.mock("../shell/mediaServices", () => ({ getSavePath: shell.getSavePath }));
vi.mock("../shell/fileServices", () => ({ copyFile: shell.copyFile, openPath: shell.openPath, saveFileDialog: shell.saveFileDialog }));
vi.mock("../shell/settingsServices", () => ({ pathExists: shell.pathExists }));
vi.mock("../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell")>()),
  convertFileSrc: (path: string) => `http://127.0.0.1/asset/${encodeURIComponent(path)}`,
}));

const toasts = vi.hoisted(() => ({ shown: [] as Array<Record<string, unknown>> }));
vi.mock("../components/toasts", () => ({ showToast: (request: Record<string, unknown>) => toasts.shown.push(request) }));

// ---- a media element that plays without a media pipeline ----

interface FakeMedia {
  currentTime: number;
  duration: number;
  paused: boolean;
  seeking: boolean;
  readyState: number;
  playCalls: number;
  loads: number;
  /** Every position the player set, in order. */
  seeks: number[];
}

let refusePlay = false;
let refuseSeek = false;
const fakes = new WeakMap<HTMLMediaElement, FakeMedia>();
const fakeOf = (element: HTMLMediaElement): FakeMedia => {
  let fake = fakes.get(element);
  if (!fake) fakes.set(element, (fake = { currentTime: 0, duration: Number.NaN, paused: true, seeking: false, readyState: 4, playCalls: 0, loads: 0, seeks: [] }));
  return fake;
};
const proto = HTMLMediaElement.prototype;
const saved = (["currentTime", "duration", "paused", "seeking", "readyState", "play", "pause", "load"] as const).map(
  (name) => [name, Object.getOwnPropertyDescriptor(proto, name)!] as const,
);

function installFakeMedia() {
  Object.defineProperty(proto, "currentTime", {
    configurable: true,
    get(this: HTMLMediaElement) {
      return fakeOf(this).currentTime;
    },
    set(this: HTMLMediaElement, value: number) {
      if (refuseSeek) throw new DOMException("cannot seek", "InvalidStateError");
      fakeOf(this).currentTime = value;
      fakeOf(this).seeks.push(value);
    },
  });
  Object.defineProperty(proto, "duration", { configurable: true, get: function (this: HTMLMediaElement) { return fakeOf(this).duration; } });
  Object.defineProperty(proto, "paused", { configurable: true, get: function (this: HTMLMediaElement) { return fakeOf(this).paused; } });
  Object.defineProperty(proto, "seeking", { configurable: true, get: function (this: HTMLMediaElement) { return fakeOf(this).seeking; } });
  Object.defineProperty(proto, "readyState", { configurable: true, get: function (this: HTMLMediaElement) { return fakeOf(this).readyState; } });
  Object.defineProperty(proto, "play", {
    configurable: true,
    value(this: HTMLMediaElement) {
      const fake = fakeOf(this);
      fake.playCalls++;
      if (refusePlay) return Promise.reject(new DOMException("no supported source", "NotSupportedError"));
      fake.paused = false;
      this.dispatchEvent(new Event("play"));
      return Promise.resolve();
    },
  });
  Object.defineProperty(proto, "pause", {
    configurable: true,
    value(this: HTMLMediaElement) {
      const fake = fakeOf(this);
      if (fake.paused) return;
      fake.paused = true;
      this.dispatchEvent(new Event("pause"));
    },
  });
  // Loading empties the element as the engines do: back at 0, its duration unknown.
  Object.defineProperty(proto, "load", {
    configurable: true,
    value(this: HTMLMediaElement) {
      const fake = fakeOf(this);
      Object.assign(fake, { loads: fake.loads + 1, currentTime: 0, duration: Number.NaN, paused: true });
      this.dispatchEvent(new Event("durationchange"));
    },
  });
}

// ---- helpers ----

function renderPlayer(path = "/p/Hearing-20240105-093000/audio.wav", name = "Hearing") {
  session.jobs = [{ id: "job-1", name, path }];
  const { container, unmount } = render(<MediaPlayer jobId="job-1" />);
  const audio = container.querySelector("audio")!;
  return { audio, media: fakeOf(audio), unmount };
}

/** The element learns its duration, as after loading the metadata. */
function loadMetadata(audio: HTMLAudioElement, duration: number) {
  fakeOf(audio).duration = duration;
  fireEvent.loadedMetadata(audio);
}

let announced: PlayerTimeDetail[] = [];
let stopListening = () => {};

const seek = (detail: unknown) => act(() => void window.dispatchEvent(new CustomEvent(PLAYER_SEEK_EVENT, { detail })));
const slider = () => screen.getByRole("slider", { name: "Seek" });
const times = (bar = slider()) => {
  const transport = bar.parentElement!;
  return [transport.children[1].textContent, transport.children[3].textContent];
};

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  setConfigStoreForTests(new ConfigStore(null));
  installFakeMedia();
  refusePlay = false;
  refuseSeek = false;
  toasts.shown = [];
  announced = [];
  stopListening = onPlayerTime((detail) => announced.push(detail));
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  stopListening();
  for (const [name, descriptor] of saved) Object.defineProperty(proto, name, descriptor);
  vi.clearAllMocks();
});

describe("MediaPlayer", () => {
  it("starts paused at 0 and says so, showing the fixed source texts and the job", () => {
    renderPlayer();
    expect(announced).toEqual([{ seconds: 0, playing: false }]);
    const region = screen.getByRole("region", { name: "Audio original · Fuente primaria" });
    expect(region).toHaveTextContent("Hearing");
    expect(screen.getByRole("button", { name: "/p/Hearing-20240105-093000/audio.wav" })).toHaveAttribute("title", "Show in folder");
    expect(screen.getByRole("button", { name: "Play" })).toBeEnabled();
    expect(region.querySelector("audio")).toHaveAttribute("preload", "metadata");
    expect(region.querySelector("audio")).toHaveAttribute("src", "http://127.0.0.1/asset/%2Fp%2FHearing-20240105-093000%2Faudio.wav");
  });

  it.each<[string, unknown, number | null, { position: number; plays: boolean; said: PlayerTimeDetail | null }]>([
    ["-4 plays from 0", { seconds: -4 }, 60, { position: 0, plays: true, said: { seconds: 0, playing: true } }],
    ["beyond the end plays from the end", { seconds: 500 }, 60, { position: 60, plays: true, said: { seconds: 60, playing: true } }],
    ["inside plays from there", { seconds: 12.5 }, 60, { position: 12.5, plays: true, said: { seconds: 12.5, playing: true } }],
    ["before the duration is known, no upper bound", { seconds: 5000 }, null, { position: 5000, plays: true, said: { seconds: 5000, playing: true } }],
    ["a text value is ignored", { seconds: "12" }, 60, { position: 7, plays: false, said: null }],
    ["no detail is ignored", undefined, 60, { position: 7, plays: false, said: null }],
  ])("a seek event: %s", async (_name, detail, duration, expected) => {
    const { audio, media } = renderPlayer();
    if (duration !== null) loadMetadata(audio, duration);
    media.currentTime = 7;
    announced = [];
    await seek(detail);
    expect(media.currentTime).toBe(expected.position);
    expect(media.playCalls).toBe(expected.plays ? 1 : 0);
    expect(announced[0] ?? null).toEqual(expected.said);
    if (expected.plays) expect(screen.getByRole("button", { name: "Pause" })).toBeInTheDocument();
  });

  it("never loads the media again to play it: a line before any play plays from its start, times shown throughout", async () => {
    const { audio, media } = renderPlayer();
    loadMetadata(audio, 60);
    await seek({ seconds: 42 });
    expect(media.loads).toBe(0);
    expect(media.seeks).toEqual([42]);
    expect(media.playCalls).toBe(1);
    expect(times()).toEqual(["0:42", "1:00"]);
    await userEvent.click(screen.getByRole("button", { name: "Pause" }));
    await userEvent.click(screen.getByRole("button", { name: "Play" }));
    expect(media.loads).toBe(0);
    expect(media.playCalls).toBe(2);
  });

  it("seeks an element that plays with its time standing again, and leaves one that moves or is paused be", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "performance"] });
    try {
      const { audio, media } = renderPlayer();
      loadMetadata(audio, 600);
      await seek({ seconds: 300 });
      const look = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
      // it moves: left be
      for (let i = 0; i < 8; i++) {
        media.currentTime += 0.25;
        look(250);
      }
      expect(media.seeks).toEqual([300]);
      // it stands: sought a millisecond past where it stands once the first wait has passed (a seek
      // to the time it stands at would not reach the media), then back after twice as long
      look(1500);
      expect(media.seeks).toEqual([300, 302.001]);
      look(2500);
      expect(media.seeks).toEqual([300, 302.001]);
      look(750);
      expect(media.seeks).toEqual([300, 302.001, 302]);
      expect(screen.getByRole("button", { name: "Pause" })).toBeInTheDocument();
      // paused: left be, however long
      media.paused = true;
      fireEvent.pause(audio);
      look(20_000);
      expect(media.seeks).toEqual([300, 302.001, 302]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("asks again for a seek that does not end with no data coming, and leaves one that reads or lands before its time be", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "performance"] });
    try {
      const { audio, media } = renderPlayer();
      loadMetadata(audio, 3600);
      const look = (ms: number, reading = false) => {
        for (let at = 0; at < ms; at += 250) {
          if (reading) fireEvent.progress(audio);
          act(() => void vi.advanceTimersByTime(250));
        }
      };
      // a line's seek that lands a keyframe before its time and plays on from there: left be
      await seek({ seconds: 1200 });
      media.currentTime = 1198.3;
      for (let i = 0; i < 40; i++) {
        media.currentTime += 0.25;
        look(250);
      }
      expect(media.seeks).toEqual([1200]);
      // a bar's seek that reads for long: on its way, left be
      fireEvent.keyDown(slider(), { key: "ArrowRight" });
      const asked = media.seeks.at(-1)!;
      media.seeking = true;
      look(20_000, true);
      expect(media.seeks).toEqual([1200, asked]);
      // no data comes any more (the last came a look before the reading ended): asked again once it has been quiet a while
      look(2500);
      expect(media.seeks).toEqual([1200, asked]);
      look(250);
      expect(media.seeks).toEqual([1200, asked, asked + 0.001]);
      // the seek ends and plays on: left be
      media.seeking = false;
      for (let i = 0; i < 80; i++) {
        media.currentTime += 0.25;
        look(250);
      }
      expect(media.seeks).toEqual([1200, asked, asked + 0.001]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("drops a seek event whose position the element refuses", async () => {
    const { audio, media } = renderPlayer();
    loadMetadata(audio, 60);
    refuseSeek = true;
    announced = [];
    await seek({ seconds: 10 });
    expect(media.playCalls).toBe(0);
    expect(announced).toEqual([]);
  });

  it("returns the bar to 0 at the end of the media", async () => {
    const { audio, media } = renderPlayer();
    loadMetadata(audio, 61);
    await userEvent.click(screen.getByRole("button", { name: "Play" }));
    media.currentTime = 61;
    fireEvent.timeUpdate(audio);
    expect(slider()).toHaveAttribute("aria-valuenow", "61");
    media.paused = true;
    fireEvent.pause(audio);
    fireEvent.ended(audio);
    expect(slider()).toHaveAttribute("aria-valuenow", "0");
    expect(times()).toEqual(["0:00", "1:01"]);
    expect(announced.at(-1)).toEqual({ seconds: 0, playing: false });
    expect(screen.getByRole("button", { name: "Play" })).toBeInTheDocument();
  });

  it("toggles once for Space on the seek bar, and the key goes no further", async () => {
    const { audio, media } = renderPlayer();
    loadMetadata(audio, 60);
    const reachedWindow = vi.fn();
    window.addEventListener("keydown", reachedWindow);
    slider().focus();
    await userEvent.keyboard(" ");
    expect(media.playCalls).toBe(1);
    expect(media.paused).toBe(false);
    await userEvent.keyboard(" ");
    expect(media.paused).toBe(true);
    expect(media.playCalls).toBe(1);
    expect(reachedWindow).not.toHaveBeenCalled();
    window.removeEventListener("keydown", reachedWindow);
  });

  it("seeks 5 seconds with the arrows on the seek bar, within the media", async () => {
    const { audio, media } = renderPlayer();
    loadMetadata(audio, 12);
    slider().focus();
    await userEvent.keyboard("{ArrowRight}");
    expect(media.currentTime).toBe(5);
    await userEvent.keyboard("{ArrowRight}{ArrowRight}");
    expect(media.currentTime).toBe(12);
    await userEvent.keyboard("{ArrowLeft}");
    expect(media.currentTime).toBe(7);
    expect(slider()).toHaveAttribute("aria-valuenow", "7");
    expect(announced.at(-1)).toEqual({ seconds: 7, playing: false });
  });

  it("plays and pauses on the toggle event", async () => {
    const { audio, media } = renderPlayer();
    loadMetadata(audio, 60);
    act(() => sendPlayerToggle());
    expect(media.paused).toBe(false);
    act(() => sendPlayerToggle());
    expect(media.paused).toBe(true);
  });

  it.each<[string, boolean, "en-US" | "es-ES", string]>([
    ["a format it cannot play, in English", true, "en-US", "This media can't be played here: its format isn't supported."],
    ["a format it cannot play, in Spanish", true, "es-ES", "Este archivo no se puede reproducir aquí: su formato no es compatible."],
    ["a file that is gone, in English", false, "en-US", "This media can't be played: its file wasn't found."],
    ["a file that is gone, in Spanish", false, "es-ES", "Este archivo no se puede reproducir: no se encontró."],
  ])("shows media that cannot be loaded as unavailable and says why: %s", async (_name, exists, locale, message) => {
    setLocale(locale, { reload: false });
    refusePlay = true;
    shell.pathExists.mockResolvedValueOnce(exists);
    const { audio, media } = renderPlayer("/p/Gone-20240105-093000/audio.mp3", "Gone");
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.error(audio);
    await waitFor(() => expect(shell.pathExists).toHaveBeenCalledWith("/p/Gone-20240105-093000/audio.mp3"));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(message));
    const english = locale === "en-US";
    expect(screen.getByRole("button", { name: english ? "Play" : "Reproducir" })).toBeDisabled();
    const bar = screen.getByRole("slider", { name: english ? "Seek" : "Posición de reproducción" });
    expect(times(bar)).toEqual(["--:--", "--:--"]);
    expect(bar).toHaveAttribute("aria-disabled", "true");
    expect(bar).not.toHaveAttribute("tabindex");
    act(() => sendPlayerToggle());
    expect(media.paused).toBe(true);
    expect(toasts.shown).toEqual([]);
  });

  it.each<[string, number, string[], boolean]>([
    ["a known duration", 75.4, ["0:12", "1:15"], false],
    ["an endless stream", Number.POSITIVE_INFINITY, ["0:12", "--:--"], true],
  ])("shows the times of %s", (_name, duration, shown, seekDisabled) => {
    const { audio, media } = renderPlayer();
    loadMetadata(audio, duration);
    media.currentTime = 12.9;
    fireEvent.timeUpdate(audio);
    expect(times()).toEqual(shown);
    expect(slider().getAttribute("aria-disabled")).toBe(seekDisabled ? "true" : null);
  });

  it("shows a job without any media as such: nothing to play, show or save", () => {
    const { audio } = renderPlayer("", "Notes");
    expect(audio).not.toHaveAttribute("src");
    expect(screen.getByRole("button", { name: "Play" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "" })).toBeNull();
    expect(times()).toEqual(["--:--", "--:--"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stays paused when the element refuses to play after a seek event, and says so", async () => {
    refusePlay = true;
    const { audio } = renderPlayer();
    loadMetadata(audio, 60);
    announced = [];
    await seek({ seconds: 3 });
    await waitFor(() => expect(announced).toEqual([{ seconds: 3, playing: true }, { seconds: 3, playing: false }]));
    expect(screen.getByRole("button", { name: "Play" })).toBeInTheDocument();
  });

  it("plays a stored speed of 3 at 1, writes 1 back, and cycles 1 → 1.5 → 2 → 1 into the setting", async () => {
    const store = new ConfigStore(null);
    store.setSetting(PLAYBACK_RATE_KEY, 3);
    setConfigStoreForTests(store);
    const { audio } = renderPlayer();
    await waitFor(() => expect(store.getSetting(PLAYBACK_RATE_KEY, null)).toBe(1));
    expect(audio.playbackRate).toBe(1);
    const seen = [];
    for (let i = 0; i < 3; i++) {
      await userEvent.click(screen.getByRole("button", { name: /^Playback speed/ }));
      seen.push([store.getSetting(PLAYBACK_RATE_KEY, null), audio.playbackRate, screen.getByRole("button", { name: /^Playback speed/ }).textContent]);
    }
    expect(seen).toEqual([
      [1.5, 1.5, "1.5×"],
      [2, 2, "2×"],
      [1, 1, "1×"],
    ]);
    expect(screen.getByRole("button", { name: "Playback speed 1×. Click to change." })).toBeInTheDocument();
  });

  it.each<[string, string, string, string | null]>([
    ["a path without any separator shows that path itself", "hearing.wav", "hearing.wav", null],
    ["a path shows its folder", "/p/Hearing/audio.wav", "/p/Hearing", null],
    ["a failure says so at the bottom centre", "/p/Hearing/audio.wav", "/p/Hearing", "Could not open the containing folder"],
  ])("showing the folder: %s", async (_name, path, folder, toast) => {
    if (toast) shell.openPath.mockRejectedValueOnce(new Error("no file manager"));
    renderPlayer(path);
    await userEvent.click(screen.getByRole("button", { name: path }));
    expect(shell.openPath).toHaveBeenCalledWith(folder);
    await waitFor(() => expect(toasts.shown).toEqual(toast ? [{ kind: "error", title: toast }] : []));
  });

  it("saves a copy of a media file without extension without a filter, under the proposed path, and finds it", async () => {
    shell.getSavePath.mockResolvedValueOnce("/home/ana/hearing");
    shell.saveFileDialog.mockResolvedValueOnce("/home/ana/Desktop/hearing copy");
    renderPlayer("/rec/hearing", "Hearing of May");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts.shown).toHaveLength(1));
    expect(shell.getSavePath).toHaveBeenCalledWith("/rec/hearing", "");
    expect(shell.saveFileDialog).toHaveBeenCalledWith({ defaultPath: "/home/ana/hearing", canCreateDirectories: true });
    expect(shell.copyFile).toHaveBeenCalledWith("/rec/hearing", "/home/ana/Desktop/hearing copy");
    const [toast] = toasts.shown as Array<{ kind: string; title: string; description: string; action: { label: string; onClick(): void } }>;
    expect([toast.kind, toast.title, toast.description, toast.action.label]).toEqual(["success", "Saved Successfully!", "Hearing of May", "Find Here"]);
    toast.action.onClick();
    expect(shell.openPath).toHaveBeenCalledWith("/home/ana/Desktop");
  });

  it.each<[string, () => void, Array<Record<string, unknown>>]>([
    ["cancelling ends silently", () => shell.saveFileDialog.mockResolvedValueOnce(null), []],
    [
      "a failed copy says saving is not available",
      () => shell.copyFile.mockRejectedValueOnce(new Error("disk full")),
      [{ kind: "error", title: "Saving a copy of the audio is not available here" }],
    ],
  ])("saving a copy: %s", async (_name, arrange, expected) => {
    arrange();
    renderPlayer();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(shell.saveFileDialog).toHaveBeenCalled());
    await act(async () => {});
    expect(toasts.shown).toEqual(expected);
  });

  it("builds a new player, paused at 0, when the job's path changes", async () => {
    session.jobs = [{ id: "job-1", name: "Hearing", path: "/rec/take.wav" }];
    const { container, rerender } = render(<MediaPlayer jobId="job-1" />);
    const first = container.querySelector("audio")!;
    loadMetadata(first, 60);
    act(() => sendPlayerToggle());
    expect(screen.getByRole("button", { name: "Pause" })).toBeInTheDocument();
    session.jobs = [{ id: "job-1", name: "Hearing", path: "/p/Hearing-20240105-093000/audio.wav" }];
    announced = [];
    rerender(<MediaPlayer jobId="job-1" />);
    const second = container.querySelector("audio")!;
    expect(second).not.toBe(first);
    expect(fakeOf(first).paused).toBe(true);
    expect(second).toHaveAttribute("src", "http://127.0.0.1/asset/%2Fp%2FHearing-20240105-093000%2Faudio.wav");
    expect(announced.at(-1)).toEqual({ seconds: 0, playing: false });
    expect(screen.getByRole("button", { name: "Play" })).toBeInTheDocument();
    expect(times()).toEqual(["--:--", "--:--"]);
  });

  it("keeps its media through the double effects of strict mode", () => {
    session.jobs = [{ id: "job-1", name: "Hearing", path: "/rec/a.wav" }];
    const { container } = render(
      <StrictMode>
        <MediaPlayer jobId="job-1" />
      </StrictMode>,
    );
    expect(container.querySelector("audio")).toHaveAttribute("src", "http://127.0.0.1/asset/%2Frec%2Fa.wav");
  });

  it("lets go of the media when discarded", () => {
    const { audio, media, unmount } = renderPlayer();
    loadMetadata(audio, 60);
    act(() => sendPlayerToggle());
    unmount();
    expect(media.paused).toBe(true);
    expect(audio).not.toHaveAttribute("src");
  });
});
