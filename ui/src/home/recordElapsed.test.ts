import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { vi } from "vitest";
import { formatRecordElapsed, runRecordElapsed } from "./recordElapsed";

describe("formatRecordElapsed", () => {
  it.each([
    [0, "00:00"],
    [7, "00:07"],
    [59, "00:59"],
    [60, "01:00"],
    [750, "12:30"],
    [99 * 60 + 59, "99:59"],
    [100 * 60, "100:00"],
    [125 * 60 + 3, "125:03"],
  ])("%s s reads %s", (seconds, text) => expect(formatRecordElapsed(seconds)).toBe(text));
});

describe("runRecordElapsed", () => {
  beforeEach(() => vi.useFakeTimers({ now: 10_000 }));
  afterEach(() => vi.useRealTimers());

  it("counts whole seconds every half second and returns to 0 when stopped", () => {
    const seen: number[] = [];
    const stop = runRecordElapsed((seconds) => seen.push(seconds));
    vi.advanceTimersByTime(2500);
    expect(seen).toEqual([0, 0, 1, 1, 2, 2]);
    stop();
    vi.advanceTimersByTime(2000);
    expect(seen).toEqual([0, 0, 1, 1, 2, 2, 0]);
  });
});
