// The media player of the selected job, at the bottom of the main window: play and pause, seek,
// speed, the media's folder and a saved copy. It talks to the rest of the page only through the
// window events of playerEvents.ts.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { showToast } from "../components/toasts";
import { icon } from "../components/icons";
import { t, useLocale } from "../i18n";
import { useSession } from "../queue/SessionProvider";
import { useTypedSetting } from "../settings/typedSetting";
import { convertFileSrc } from "../shell";
import { copyFile, openPath, saveFileDialog } from "../shell/fileServices";
import { getSavePath } from "../shell/mediaServices";
import { pathExists } from "../shell/settingsServices";
import { saveMediaCopy, showMediaFolder, type MediaFileServices } from "./mediaActions";
import {
  barSeekTarget,
  eventSeekTarget,
  followMedia,
  formatPlayerTime,
  initialPlayerState,
  mediaPreload,
  nextPlaybackRate,
  playbackRateLabel,
  playbackRateText,
  playedFraction,
  pointerSeekTarget,
  seekBarKeyAction,
  seekSliderValues,
  storedPlaybackRate,
  type MediaEvent,
  type PlaybackRate,
  type PlayerState,
} from "./playerControls";
import { onPlayerSeek, onPlayerToggle, sendPlayerTime, type PlayerTimeDetail } from "../components/playerEvents";
import { bufferedAhead, watchProgress, type StallWatch } from "./stallWatch";
import { seekAsked, watchSeek, type SeekWatch } from "./seekEnd";
import "./MediaPlayer.css";

export const PLAYBACK_RATE_KEY = "player.playbackRate";

/** How often a playing element's time is looked at for a stall, and a seeking one for its end. */
const STALL_LOOK_MS = 250;

// The source block's texts are the same in every interface language.
const SOURCE_TITLE = "Audio original";
const SOURCE_CAPTION = "Fuente primaria";

const PlayIcon = icon(<path d="M7 4.5v15l12.5-7.5z" fill="currentColor" />, 1.5);
const PauseIcon = icon(
  <>
    <rect x="6" y="4.5" width="4" height="15" rx="1" fill="currentColor" />
    <rect x="14" y="4.5" width="4" height="15" rx="1" fill="currentColor" />
  </>,
  1.5,
);
const SaveIcon = icon(<path d="M12 4v11m-4.5-4.5L12 15l4.5-4.5M5 19.5h14" />);

const mediaFileServices: MediaFileServices = {
  openPath,
  getSavePath,
  saveDialog: saveFileDialog,
  copyFile: async (from, to) => void (await copyFile(from, to)),
};

/** The player of the job `jobId`; rebuilt from scratch whenever the job's media path changes. */
export function MediaPlayer({ jobId }: { jobId: string }) {
  const { queue } = useSession();
  const job = queue.jobs.find((candidate) => candidate.id === jobId);
  if (!job) return null;
  return <PlayerBar key={job.path} name={job.name} path={job.path} />;
}

/** Whether the media could not be loaded: its file is gone, or the web view cannot play it. */
type MediaProblem = "missing" | "unplayable" | null;

const PROBLEM_MESSAGES = { missing: "mediaMissing", unplayable: "mediaUnplayable" } as const;

function PlayerBar({ name, path }: { name: string; path: string }) {
  const locale = useLocale();
  const audioRef = useRef<HTMLAudioElement>(null);
  const [state, setState] = useState<PlayerState>(initialPlayerState);
  const stateRef = useRef(state);
  const [problem, setProblem] = useState<MediaProblem>(path === "" ? "missing" : null);
  // Said only after the media failed to load: a job without any media has nothing to say.
  const [mediaFailed, setMediaFailed] = useState(false);
  const [rate, setRate] = usePlaybackRate();

  const saidPlaying = useRef(false);
  const announce = useCallback((detail: PlayerTimeDetail) => {
    saidPlaying.current = detail.playing;
    sendPlayerTime(detail);
  }, []);

  const follow = useCallback(
    (event: MediaEvent) => {
      const { state: next, announce: detail } = followMedia(stateRef.current, event);
      stateRef.current = next;
      setState(next);
      if (detail) announce(detail);
    },
    [announce],
  );

  const play = useCallback(
    (element: HTMLMediaElement) => {
      const refused = () => {
        follow({ type: "playRefused" });
        // A seek event announced playback that did not start: listeners must not think it plays.
        if (saidPlaying.current) announce({ seconds: stateRef.current.time, playing: false });
      };
      try {
        void Promise.resolve(element.play()).catch(refused);
      } catch {
        refused();
      }
    },
    [follow, announce],
  );

  // When the element last received data: a seek still reading is on its way (see seekEnd.ts).
  const lastData = useRef(0);

  // A seek the user asked for is checked until it ended (see seekEnd.ts).
  const seekCheck = useRef<{ watch: SeekWatch | null; timer: number | undefined }>({ watch: null, timer: undefined });
  const checkSeekEnd = useCallback((target: number) => {
    const check = seekCheck.current;
    check.watch = seekAsked(target, performance.now());
    if (check.timer !== undefined) return;
    check.timer = window.setInterval(() => {
      const element = audioRef.current;
      const step = element
        ? watchSeek(check.watch, { time: element.currentTime, seeking: element.seeking, lastData: lastData.current, now: performance.now() })
        : { watch: null, seekTo: null };
      if (element && step.seekTo !== null) {
        const where = element.seeking ? "did not end" : `was dropped (the media is at ${element.currentTime} s)`;
        console.warn(`the seek to ${check.watch?.target} s ${where}: asked again at ${step.seekTo} s`);
        try {
          element.currentTime = step.seekTo;
        } catch {
          // the element refused the position: the next look tries again
        }
      }
      check.watch = step.watch;
      if (check.watch === null) {
        window.clearInterval(check.timer);
        check.timer = undefined;
      }
    }, STALL_LOOK_MS);
  }, []);
  useEffect(() => {
    const check = seekCheck.current;
    return () => window.clearInterval(check.timer);
  }, []);

  const toggle = useCallback(() => {
    const element = audioRef.current;
    if (!element) return;
    if (element.paused) play(element);
    else element.pause();
  }, [play]);

  const seekFromBar = useCallback(
    (seconds: number) => {
      const element = audioRef.current;
      const target = barSeekTarget(seconds, stateRef.current.duration);
      if (!element || target === null) return;
      try {
        element.currentTime = target;
      } catch {
        return;
      }
      checkSeekEnd(target);
      follow({ type: "barSeek", time: target });
    },
    [follow, checkSeekEnd],
  );

  // Loading: a new player starts paused at 0 and says so; on discard it lets go of the media.
  // The source is set here rather than rendered, so that a remount finds it again.
  useEffect(() => {
    announce({ seconds: 0, playing: false });
    const element = audioRef.current;
    if (!element) return;
    if (path !== "") element.src = convertFileSrc(path);
    return () => {
      element.pause();
      element.removeAttribute("src");
      element.load();
    };
  }, [path, announce]);

  // The speed, with the pitch kept; loading resets an element to its default rate, so set both.
  useEffect(() => {
    const element = audioRef.current;
    if (!element) return;
    element.defaultPlaybackRate = rate;
    element.playbackRate = rate;
    element.preservesPitch = true;
  }, [rate]);

  // While playing, every display frame moves the position, so that listeners move smoothly.
  useEffect(() => {
    if (!state.playing) return;
    let frame = requestAnimationFrame(function tick() {
      const element = audioRef.current;
      if (element) follow({ type: "frame", time: element.currentTime });
      frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [state.playing, follow]);

  // An element that says it plays, with data to play, while its time stands is sought again (see
  // stallWatch.ts); the look runs on a timer, since a stuck element sends no event.
  useEffect(() => {
    if (!state.playing) return;
    let watch: StallWatch | null = null;
    const timer = setInterval(() => {
      const element = audioRef.current;
      if (!element) return;
      const playing = !element.paused && !element.ended;
      const step = watchProgress(watch, {
        time: element.currentTime,
        playing,
        seeking: element.seeking,
        readyState: element.readyState,
        bufferedAhead: bufferedAhead(element.buffered, element.currentTime, element.duration),
        now: performance.now(),
      });
      watch = step.watch;
      if (step.replay) {
        console.warn(`the media stood at ${element.currentTime} s while playing: paused and played again`);
        element.pause();
        play(element);
        return;
      }
      if (step.nudgeAt === null) return;
      console.warn(`the media stood at ${element.currentTime} s while playing: sought to ${step.nudgeAt} s`);
      try {
        element.currentTime = step.nudgeAt;
      } catch {
        // the element refused the position: the next look tries again
      }
    }, STALL_LOOK_MS);
    return () => clearInterval(timer);
  }, [state.playing, play]);

  // The page's seek and toggle events (transcript lines, analysis references, the Space key).
  useEffect(() => {
    const stopSeek = onPlayerSeek((seconds) => {
      const element = audioRef.current;
      if (!element) return;
      const target = eventSeekTarget(seconds, stateRef.current.duration);
      try {
        element.currentTime = target;
      } catch {
        return; // the element refused the position: the event is dropped
      }
      checkSeekEnd(target);
      follow({ type: "eventSeek", time: target });
      if (element.paused) play(element);
    });
    const stopToggle = onPlayerToggle(toggle);
    return () => {
      stopSeek();
      stopToggle();
    };
  }, [follow, play, toggle, checkSeekEnd]);

  const onMediaError = () => {
    // The bar shows the media as unavailable and says why: a file that is gone is told apart
    // from one the web view cannot play (no decoder for its format, or a damaged file).
    setMediaFailed(true);
    setProblem("unplayable");
    if (path !== "")
      void pathExists(path)
        .then((exists) => !exists && setProblem("missing"))
        .catch(() => {});
  };

  const readDuration = (element: HTMLMediaElement) => follow({ type: "duration", duration: element.duration });

  const showFolder = async () => {
    if (!(await showMediaFolder(mediaFileServices, path)))
      showToast({ kind: "error", title: t("couldNotOpenFolder") });
  };

  const saveCopy = async () => {
    const outcome = await saveMediaCopy(mediaFileServices, path);
    if (outcome.kind === "saved") {
      showToast({
        kind: "success",
        title: t("saveSuccess"),
        description: name,
        action: {
          label: t("findHere"),
          onClick: () =>
            void showMediaFolder(mediaFileServices, outcome.path).then(
              (shown) => shown || showToast({ kind: "error", title: t("couldNotOpenFolder") }),
            ),
        },
      });
    } else if (outcome.kind === "failed") {
      showToast({ kind: "error", title: t("audioCopyUnavailable") });
    }
  };

  // Until the media has told its duration (and when it cannot be loaded) both times read "--:--".
  const loaded = state.duration !== null && problem === null;
  const rateLabel = playbackRateLabel(rate, locale);
  const unavailable = problem !== null;

  return (
    <section className="media-player" aria-label={`${SOURCE_TITLE} · ${SOURCE_CAPTION}`} data-media={problem ?? "ok"}>
      <audio
        ref={audioRef}
        preload={mediaPreload(path)}
        onLoadedMetadata={(e) => readDuration(e.currentTarget)}
        onDurationChange={(e) => readDuration(e.currentTarget)}
        onTimeUpdate={(e) => follow({ type: "timeUpdate", time: e.currentTarget.currentTime, paused: e.currentTarget.paused })}
        onPlay={(e) => follow({ type: "play", time: e.currentTarget.currentTime })}
        onPause={(e) => follow({ type: "pause", time: e.currentTarget.currentTime })}
        onEnded={() => follow({ type: "ended" })}
        onProgress={() => (lastData.current = performance.now())}
        onError={onMediaError}
      />
      <div className="media-player__source">
        <div className="media-player__heading">
          <span className="media-player__title">{SOURCE_TITLE}</span>
          <span className="media-player__caption">{SOURCE_CAPTION}</span>
        </div>
        <span className="media-player__name" title={name}>
          {name}
        </span>
        {path !== "" && (
          <button type="button" className="media-player__path" title={t("showInFolder", undefined, locale)} onClick={() => void showFolder()}>
            {path}
          </button>
        )}
      </div>
      <div className="media-player__transport" dir="ltr">
        <button
          type="button"
          className="media-player__play"
          aria-label={t(state.playing ? "pause" : "play", undefined, locale)}
          title={t(state.playing ? "pause" : "play", undefined, locale)}
          disabled={unavailable}
          onClick={toggle}
        >
          {state.playing ? <PauseIcon size={16} /> : <PlayIcon size={16} />}
        </button>
        <span className="media-player__time media-player__time--current">{formatPlayerTime(loaded ? state.time : null)}</span>
        <SeekBar state={state} label={t("seek", undefined, locale)} onSeek={seekFromBar} onToggle={toggle} />
        <span className="media-player__time">{formatPlayerTime(loaded ? state.duration : null)}</span>
      </div>
      {mediaFailed && problem !== null && (
        <p className="media-player__problem" role="alert">
          {t(PROBLEM_MESSAGES[problem], undefined, locale)}
        </p>
      )}
      <button
        type="button"
        className="media-player__rate"
        data-changed={rate !== 1 ? "" : undefined}
        aria-label={rateLabel}
        title={rateLabel}
        onClick={() => setRate(nextPlaybackRate(rate))}
      >
        {playbackRateText(rate)}
      </button>
      <button
        type="button"
        className="media-player__save"
        aria-label={t("save", undefined, locale)}
        title={t("save", undefined, locale)}
        disabled={path === ""}
        onClick={() => void saveCopy()}
      >
        <SaveIcon size={18} />
      </button>
    </section>
  );
}

/** The stored speed as played; a stored value other than 1, 1.5 or 2 plays at 1 and is written back as 1. */
function usePlaybackRate(): [PlaybackRate, (rate: PlaybackRate) => void] {
  const [stored, setStored] = useTypedSetting(PLAYBACK_RATE_KEY);
  const { rate, rewrite } = storedPlaybackRate(stored);
  useEffect(() => {
    if (rewrite) setStored(1);
  }, [rewrite, setStored]);
  return [rate, setStored];
}

interface SeekBarProps {
  state: PlayerState;
  label: string;
  onSeek(seconds: number): void;
  onToggle(): void;
}

/**
 * The seek slider: pressing captures the pointer and seeks to the pressed point, dragging keeps
 * seeking; with the focus, the arrows move 5 seconds and Space plays or pauses (once: the key
 * goes no further, so the window's own Space handling does not toggle again).
 */
function SeekBar({ state, label, onSeek, onToggle }: SeekBarProps) {
  const { max, value, disabled } = seekSliderValues(state.time, state.duration);
  const played = `${playedFraction(state.time, state.duration) * 100}%`;

  const seekToPointer = (event: PointerEvent<HTMLDivElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    const target = pointerSeekTarget(event.clientX, { left: rect.left, width: rect.width }, state.duration);
    if (target !== null) onSeek(target);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (disabled || event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    seekToPointer(event);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!disabled && event.currentTarget.hasPointerCapture?.(event.pointerId)) seekToPointer(event);
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (disabled || event.ctrlKey || event.altKey || event.metaKey) return;
    const action = seekBarKeyAction(event.key, state.time, state.duration);
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    if (action.kind === "seek") onSeek(action.seconds);
    else if (!event.repeat) onToggle();
  };

  return (
    <div
      role="slider"
      className="media-player__seek"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={max}
      aria-valuenow={value}
      aria-valuetext={disabled ? undefined : formatPlayerTime(value)}
      aria-disabled={disabled || undefined}
      aria-orientation="horizontal"
      tabIndex={disabled ? undefined : 0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onKeyDown={onKeyDown}
    >
      <div className="media-player__track">
        <div className="media-player__played" style={{ width: played }} />
        <div className="media-player__knob" style={{ left: played }} />
      </div>
    </div>
  );
}
