import { describe, expect, it } from "vitest";
import { decimalsOf, stepValue, typedValue } from "./numberStepper";

const context = { min: 4096, max: 1048576, step: 4096 };

describe("the number stepper", () => {
  it.each([
    ["5000", 5000],
    ["2000000", 1048576],
    ["100", 4096],
    ["5000,6", 5001],
    [" 8192 ", 8192],
    ["", null],
    ["   ", null],
    ["lots", null],
    ["Infinity", null],
  ] as const)("typing %j commits %j", (text, value) => {
    expect(typedValue(text, context)).toBe(value);
  });

  it("steps from a typed value without snapping to the step, and stops at the bounds", () => {
    expect(stepValue(5000, 1, context)).toBe(9096);
    expect(stepValue(5000, -1, context)).toBe(4096);
    expect(stepValue(1048000, 1, context)).toBe(1048576);
  });

  it("rounds to the step's decimals", () => {
    const fine = { min: 0, max: 2, step: 0.1 };
    expect(decimalsOf(0.1)).toBe(1);
    expect(decimalsOf(1e-7)).toBe(7);
    expect(stepValue(0.2, 1, fine)).toBe(0.3);
    expect(typedValue("1,234", fine)).toBe(1.2);
  });
});
