import { describe, expect, it } from "vitest";
import type { RecordStorage } from "../shell/recordServices";
import { formatAudioSpan, holdSecondsLeft, losesAudio } from "./storageWarning";

const warning = (canHoldSeconds: number, lostSeconds = 0) => ({
  storage: { writing: false, reason: null, diskFull: true, folder: "/f", heldSeconds: 1, canHoldSeconds, lostSeconds } satisfies RecordStorage,
  toldAt: 10_000,
});

describe("the memory's room, counted down from the last report", () => {
  it.each([
    { name: "when told", canHold: 90, now: 10_000, left: 90, loses: false },
    { name: "2.5 s later, a started second counted whole", canHold: 90, now: 12_500, left: 88, loses: false },
    { name: "a clock behind the report counts from the report", canHold: 90, now: 9_000, left: 90, loses: false },
    { name: "past the room: none left, audio is being lost", canHold: 3, now: 20_000, left: 0, loses: true },
    { name: "a fraction of a second left is one", canHold: 0.4, now: 10_000, left: 1, loses: false },
    { name: "the last fraction gone: none", canHold: 0.4, now: 10_400, left: 0, loses: true },
  ])("$name", ({ canHold, now, left, loses }) => {
    expect(holdSecondsLeft(warning(canHold), now)).toBe(left);
    expect(losesAudio(warning(canHold), now)).toBe(loses);
  });

  it("audio the backend counts as lost is lost, whatever room it reports", () => {
    expect(losesAudio(warning(30, 2), 10_000)).toBe(true);
  });
});

describe("formatAudioSpan", () => {
  it.each([
    [0, "0 s"],
    [45.9, "45 s"],
    [60, "1 min 00 s"],
    [245, "4 min 05 s"],
    [3599, "59 min 59 s"],
    [3600, "1 h 00 min"],
    [7625, "2 h 07 min"],
    [-3, "0 s"],
  ])("%s s reads %s", (seconds, text) => expect(formatAudioSpan(seconds)).toBe(text));
});
