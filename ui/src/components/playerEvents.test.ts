import { describe, expect, it } from "vitest";
import {
  onPlayerSeek,
  onPlayerTime,
  onPlayerToggle,
  PLAYER_SEEK_EVENT,
  PLAYER_TIME_EVENT,
  readPlayerTime,
  readSeekSeconds,
  sendPlayerSeek,
  sendPlayerTime,
  sendPlayerToggle,
} from "./playerEvents";

describe("readSeekSeconds", () => {
  it.each<[string, unknown, number | null]>([
    ["a number", { seconds: 12.5 }, 12.5],
    ["a negative number (clamped later)", { seconds: -4 }, -4],
    ["zero", { seconds: 0 }, 0],
    ["text", { seconds: "12" }, null],
    ["NaN", { seconds: Number.NaN }, null],
    ["infinity", { seconds: Number.POSITIVE_INFINITY }, null],
    ["no seconds", {}, null],
    ["no detail", null, null],
    ["a bare number", 12, null],
  ])("%s", (_name, detail, seconds) => {
    expect(readSeekSeconds(detail)).toBe(seconds);
  });
});

describe("readPlayerTime", () => {
  it.each<[unknown, ReturnType<typeof readPlayerTime>]>([
    [{ seconds: 3, playing: true }, { seconds: 3, playing: true }],
    [{ seconds: 3, playing: false }, { seconds: 3, playing: false }],
    [{ seconds: 3, playing: "yes" }, { seconds: 3, playing: false }],
    [{ seconds: 3 }, { seconds: 3, playing: false }],
    [{ seconds: Number.NaN, playing: true }, null],
    [undefined, null],
  ])("%j", (detail, read) => {
    expect(readPlayerTime(detail)).toEqual(read);
  });
});

describe("sending and hearing", () => {
  it("carries each event's detail to its listeners until they unsubscribe", () => {
    const bus = new EventTarget();
    const heard: unknown[] = [];
    const stops = [
      onPlayerTime((detail) => heard.push(["time", detail]), bus),
      onPlayerSeek((seconds) => heard.push(["seek", seconds]), bus),
      onPlayerToggle(() => heard.push(["toggle"]), bus),
    ];
    sendPlayerTime({ seconds: 1.5, playing: true }, bus);
    sendPlayerSeek(3732.45, bus);
    sendPlayerToggle(bus);
    stops.forEach((stop) => stop());
    sendPlayerToggle(bus);
    expect(heard).toEqual([["time", { seconds: 1.5, playing: true }], ["seek", 3732.45], ["toggle"]]);
  });

  it("drops events from other senders whose detail is unusable", () => {
    const bus = new EventTarget();
    const heard: unknown[] = [];
    onPlayerSeek((seconds) => heard.push(seconds), bus);
    onPlayerTime((detail) => heard.push(detail), bus);
    bus.dispatchEvent(new CustomEvent(PLAYER_SEEK_EVENT, { detail: { seconds: "10" } }));
    bus.dispatchEvent(new CustomEvent(PLAYER_SEEK_EVENT));
    bus.dispatchEvent(new CustomEvent(PLAYER_TIME_EVENT, { detail: { seconds: Number.NaN, playing: true } }));
    bus.dispatchEvent(new CustomEvent(PLAYER_SEEK_EVENT, { detail: { seconds: -4 } }));
    expect(heard).toEqual([-4]);
  });
});
