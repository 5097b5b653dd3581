// The three window-level events through which the media player talks to the rest of the page:
// it announces its position with "zuvo:player-time" and obeys "zuvo:player-seek" and
// "zuvo:player-toggle". Details that arrive from outside are checked before use.

export const PLAYER_TIME_EVENT = "zuvo:player-time";
export const PLAYER_SEEK_EVENT = "zuvo:player-seek";
export const PLAYER_TOGGLE_EVENT = "zuvo:player-toggle";

/** Position in seconds and whether the media plays. */
export interface PlayerTimeDetail {
  seconds: number;
  playing: boolean;
}

/** Target position in seconds. */
export interface PlayerSeekDetail {
  seconds: number;
}

type EventBus = Pick<EventTarget, "dispatchEvent" | "addEventListener" | "removeEventListener">;

const pageWindow = (): EventBus => window;

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** The finite `seconds` of a detail, else null. */
export function readSeekSeconds(detail: unknown): number | null {
  if (!isObject(detail)) return null;
  const seconds = detail.seconds;
  return typeof seconds === "number" && Number.isFinite(seconds) ? seconds : null;
}

/** A time detail with a finite `seconds`, else null; `playing` counts only when it is true. */
export function readPlayerTime(detail: unknown): PlayerTimeDetail | null {
  const seconds = readSeekSeconds(detail);
  if (seconds === null) return null;
  return { seconds, playing: (detail as Record<string, unknown>).playing === true };
}

export function sendPlayerTime(detail: PlayerTimeDetail, bus: EventBus = pageWindow()): void {
  bus.dispatchEvent(new CustomEvent<PlayerTimeDetail>(PLAYER_TIME_EVENT, { detail: { ...detail } }));
}

export function sendPlayerSeek(seconds: number, bus: EventBus = pageWindow()): void {
  bus.dispatchEvent(new CustomEvent<PlayerSeekDetail>(PLAYER_SEEK_EVENT, { detail: { seconds } }));
}

export function sendPlayerToggle(bus: EventBus = pageWindow()): void {
  bus.dispatchEvent(new CustomEvent(PLAYER_TOGGLE_EVENT));
}

function listen(bus: EventBus, type: string, handler: (event: Event) => void): () => void {
  bus.addEventListener(type, handler);
  return () => bus.removeEventListener(type, handler);
}

const detailOf = (event: Event): unknown => (event as CustomEvent).detail;

/** Calls the listener with every time event that carries a finite position; answers the unsubscriber. */
export function onPlayerTime(listener: (detail: PlayerTimeDetail) => void, bus: EventBus = pageWindow()): () => void {
  return listen(bus, PLAYER_TIME_EVENT, (event) => {
    const detail = readPlayerTime(detailOf(event));
    if (detail) listener(detail);
  });
}

/** Calls the listener with the target of every seek event that names a finite position. */
export function onPlayerSeek(listener: (seconds: number) => void, bus: EventBus = pageWindow()): () => void {
  return listen(bus, PLAYER_SEEK_EVENT, (event) => {
    const seconds = readSeekSeconds(detailOf(event));
    if (seconds !== null) listener(seconds);
  });
}

export function onPlayerToggle(listener: () => void, bus: EventBus = pageWindow()): () => void {
  return listen(bus, PLAYER_TOGGLE_EVENT, () => listener());
}
