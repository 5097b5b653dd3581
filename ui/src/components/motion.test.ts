import { describe, expect, it } from "vitest";
import { BACK_BUTTON_SPRING, sampleSpring } from "./motion";

describe("spring sampling", () => {
  it.each([
    [0, 32],
    [32, 0],
  ])("the back button's spring goes from %d to %d and settles there", (from, to) => {
    const { values, durationMs } = sampleSpring(BACK_BUTTON_SPRING, from, to);
    expect(values[0]).toBe(from);
    expect(values.at(-1)).toBe(to);
    // Damping 42 against stiffness 450 is almost critical: no visible overshoot, settled well
    // under a second.
    for (const v of values) {
      expect(v).toBeGreaterThanOrEqual(Math.min(from, to) - 0.5);
      expect(v).toBeLessThanOrEqual(Math.max(from, to) + 0.5);
    }
    expect(durationMs).toBeGreaterThan(100);
    expect(durationMs).toBeLessThan(1000);
  });

  it("a weakly damped spring overshoots before it settles", () => {
    const { values } = sampleSpring({ stiffness: 450, damping: 5, mass: 1 }, 0, 32);
    expect(Math.max(...values)).toBeGreaterThan(40);
    expect(values.at(-1)).toBe(32);
  });
});
