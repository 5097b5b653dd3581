// The record panel's level meter: from the backend's "record_level" events to the bars' heights.
// The state steps are pure over an injected clock; `runLevelMeter` ties them to a tick timer.

export const LEVEL_METER = {
  /** Relative height of each bar, left to right. */
  barWeights: [0.5, 0.78, 1, 0.78, 0.5] as readonly number[],
  restHeightPx: 6,
  fullHeightPx: 18,
  /** A level strictly above this counts as sound; below it for `silenceDelayMs` the meter dims. */
  loudThreshold: 0.03,
  silenceDelayMs: 1000,
  tickMs: 60,
  /** Without a level event for longer than this, the target sinks by `staleDecay` every tick. */
  staleDelayMs: 160,
  staleDecay: 0.6,
  risingSmoothing: 0.7,
  fallingSmoothing: 0.3,
  /** Closer to the target than this, the shown level takes the target exactly. */
  snapDistance: 0.004,
} as const;

export const LEVEL_EVENT = "record_level";

export interface LevelMeterState {
  /** The level the bars show, 0 to 1. */
  shown: number;
  target: number;
  silent: boolean;
  lastEventAt: number;
  lastLoudAt: number;
}

export function initialLevelMeter(now: number): LevelMeterState {
  return { shown: 0, target: 0, silent: false, lastEventAt: now, lastLoudAt: now };
}

/** A payload that is not a finite number counts as 0; the rest is clamped to 0..1. */
export function levelFromPayload(payload: unknown): number {
  if (typeof payload !== "number" || !Number.isFinite(payload)) return 0;
  return Math.min(1, Math.max(0, payload));
}

export function receiveLevel(state: LevelMeterState, payload: unknown, now: number): LevelMeterState {
  const target = levelFromPayload(payload);
  return {
    ...state,
    target,
    lastEventAt: now,
    lastLoudAt: target > LEVEL_METER.loudThreshold ? now : state.lastLoudAt,
  };
}

export function tickLevelMeter(state: LevelMeterState, now: number): LevelMeterState {
  const target = now - state.lastEventAt > LEVEL_METER.staleDelayMs ? state.target * LEVEL_METER.staleDecay : state.target;
  const factor = target > state.shown ? LEVEL_METER.risingSmoothing : LEVEL_METER.fallingSmoothing;
  let shown = state.shown + (target - state.shown) * factor;
  if (Math.abs(target - shown) < LEVEL_METER.snapDistance) shown = target;
  return { ...state, target, shown, silent: now - state.lastLoudAt > LEVEL_METER.silenceDelayMs };
}

/** Each bar's height in px; a silent meter rests all bars at the rest height. */
export function barHeights(state: Pick<LevelMeterState, "shown" | "silent">): number[] {
  const { restHeightPx, fullHeightPx, barWeights } = LEVEL_METER;
  return barWeights.map((weight) => (state.silent ? restHeightPx : restHeightPx + state.shown * weight * (fullHeightPx - restHeightPx)));
}

export interface LevelMeterDriver {
  /** Subscribes to the level events; the answer (or its promise) is the unsubscribe function. */
  listen(onLevel: (payload: unknown) => void): (() => void) | Promise<() => void>;
  /** Receives the state after every tick. */
  render(state: LevelMeterState): void;
  now?: () => number;
}

/** Starts the meter's listener and tick; the answer stops both (also while the listener is still being set up). */
export function runLevelMeter(driver: LevelMeterDriver): () => void {
  const now = driver.now ?? Date.now;
  let state = initialLevelMeter(now());
  let stopped = false;
  let unlisten: (() => void) | null = null;
  const subscription = driver.listen((payload) => {
    if (!stopped) state = receiveLevel(state, payload, now());
  });
  Promise.resolve(subscription).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    (error) => console.error("Level meter could not listen:", error),
  );
  const timer = setInterval(() => {
    state = tickLevelMeter(state, now());
    driver.render(state);
  }, LEVEL_METER.tickMs);
  return () => {
    stopped = true;
    clearInterval(timer);
    unlisten?.();
    unlisten = null;
  };
}
