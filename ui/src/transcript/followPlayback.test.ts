import { describe, expect, it } from "vitest";
import {
  followReducer,
  initialFollowState,
  isManualScrollKey,
  rowOfSegment,
  rowToCentre,
  rowToFollowEnd,
  showsJumpButton,
  type FollowEvent,
  type FollowState,
} from "./followPlayback";
import type { KeyTarget } from "./playbackKeys";

const run = (events: FollowEvent[], from: FollowState = initialFollowState) => events.reduce(followReducer, from);
const play: FollowEvent = { type: "playerTime", playing: true };
const pause: FollowEvent = { type: "playerTime", playing: false };
const scrollAt = (now: number): FollowEvent => ({ type: "manualScroll", now });

describe("followReducer", () => {
  it.each<[string, FollowEvent[], Pick<FollowState, "following" | "playing" | "jumpOffered">]>([
    ["starts following", [], { following: true, playing: false, jumpOffered: false }],
    ["manual scroll while paused stops following, no offer", [pause, scrollAt(0)], { following: false, playing: false, jumpOffered: false }],
    ["manual scroll while playing offers the jump", [play, scrollAt(0)], { following: false, playing: true, jumpOffered: true }],
    ["the offer stands until 3 s after the scroll", [play, scrollAt(1000), { type: "timer", now: 3999 }], { following: false, playing: true, jumpOffered: true }],
    ["the offer lapses 3 s after the scroll", [play, scrollAt(1000), { type: "timer", now: 4000 }], { following: false, playing: true, jumpOffered: false }],
    [
      "a later scroll restarts the 3 s",
      [play, scrollAt(1000), scrollAt(3500), { type: "timer", now: 4000 }],
      { following: false, playing: true, jumpOffered: true },
    ],
    ["pausing withdraws the offer", [play, scrollAt(0), pause], { following: false, playing: false, jumpOffered: false }],
    ["clicking the jump follows again", [play, scrollAt(0), { type: "jumpClicked" }], { following: true, playing: true, jumpOffered: false }],
    [
      "near the bottom of a running job follows again",
      [scrollAt(0), { type: "scrolled", distanceFromBottom: 96, running: true }],
      { following: true, playing: false, jumpOffered: false },
    ],
    [
      "farther than 96 px does not",
      [scrollAt(0), { type: "scrolled", distanceFromBottom: 97, running: true }],
      { following: false, playing: false, jumpOffered: false },
    ],
    [
      "the bottom of a finished job does not",
      [scrollAt(0), { type: "scrolled", distanceFromBottom: 0, running: false }],
      { following: false, playing: false, jumpOffered: false },
    ],
    ["another job starts over", [play, scrollAt(0), { type: "jobChanged" }], { following: true, playing: false, jumpOffered: false }],
  ])("%s", (_name, events, expected) => {
    const { following, playing, jumpOffered } = run(events);
    expect({ following, playing, jumpOffered }).toEqual(expected);
  });

  it("ignores a timer that fires for an offer already withdrawn", () => {
    const paused = run([play, scrollAt(0), pause]);
    expect(followReducer(paused, { type: "timer", now: 10_000 })).toBe(paused);
  });
});

describe("showsJumpButton", () => {
  const offered = run([play, scrollAt(0)]);
  it.each<[string, FollowState, number, string, boolean]>([
    ["offered, active line, transcript tab", offered, 4, "transcript", true],
    ["no active line", offered, -1, "transcript", false],
    ["summary tab", offered, 4, "summary", false],
    ["following", run([{ type: "jumpClicked" }], offered), 4, "transcript", false],
    ["paused", run([pause], offered), 4, "transcript", false],
  ])("%s", (_name, state, active, tab, shown) => {
    expect(showsJumpButton(state, active, tab)).toBe(shown);
  });
});

describe("isManualScrollKey", () => {
  const body: KeyTarget = { tagName: "BODY" };
  const line: KeyTarget = { tagName: "DIV" };
  const editor: KeyTarget = { tagName: "TEXTAREA" };
  it.each<[string, KeyTarget | null, boolean, boolean]>([
    ["ArrowDown", line, true, true],
    ["PageUp", line, true, true],
    ["Home", body, false, true],
    ["End", null, false, true],
    ["ArrowUp", line, false, false], // focus elsewhere, such as the sidebar
    ["ArrowUp", editor, true, false],
    ["PageDown", { tagName: "INPUT", type: "search" }, false, false],
    ["ArrowLeft", line, true, false],
    [" ", line, true, false],
  ])("%s with focus %j inside %s", (key, focus, inside, manual) => {
    expect(isManualScrollKey(key, focus, inside)).toBe(manual);
  });
});

describe("scroll targets", () => {
  const following = initialFollowState;
  const stopped = run([scrollAt(0)]);
  it.each<[string, FollowState, boolean, number, number | null]>([
    ["following", following, false, 7, 7],
    ["editing", following, true, 7, null],
    ["not following", stopped, false, 7, null],
    ["active line filtered out", following, false, -1, null],
  ])("centre: %s", (_name, state, editing, activeRow, target) => {
    expect(rowToCentre(state, editing, activeRow)).toBe(target);
  });

  it.each<[string, FollowState, boolean, boolean, number, number | null]>([
    ["running and following", following, false, true, 12, 11],
    ["finished", following, false, false, 12, null],
    ["running, not following", stopped, false, true, 12, null],
    ["running, editing", following, true, true, 12, null],
    ["running, no rows", following, false, true, 0, null],
  ])("end: %s", (_name, state, editing, running, rows, target) => {
    expect(rowToFollowEnd(state, editing, running, rows)).toBe(target);
  });

  it.each<[number[], number, number]>([
    [[0, 1, 2, 3], 2, 2],
    [[3, 8, 15, 40], 15, 2],
    [[3, 8, 15, 40], 9, -1],
    [[3, 8, 15, 40], 41, -1],
    [[], 0, -1],
  ])("row of segment in %j: %i → %i", (rows, segment, row) => {
    expect(rowOfSegment(rows, segment)).toBe(row);
  });
});
