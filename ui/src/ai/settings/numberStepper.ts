// The arithmetic of the number stepper: steps kept within bounds and rounded to the step's
// decimals, and the reading of a typed number (a comma counts as the decimal point).

export interface StepperBounds {
  min: number;
  max: number;
  step: number;
}

/** The number of decimals of the step (4096 → 0, 0.25 → 2). */
export function decimalsOf(step: number): number {
  const text = String(step);
  const exponent = /e-(\d+)$/.exec(text);
  if (exponent) return Number(exponent[1]);
  const dot = text.indexOf(".");
  return dot < 0 ? 0 : text.length - dot - 1;
}

const clamp = (value: number, { min, max }: StepperBounds) => Math.min(max, Math.max(min, value));
const roundTo = (value: number, decimals: number) => Number(value.toFixed(decimals));

/** One step down (-1) or up (+1). */
export function stepValue(value: number, direction: -1 | 1, bounds: StepperBounds): number {
  return roundTo(clamp(value + direction * bounds.step, bounds), decimalsOf(bounds.step));
}

/** The value a typed text commits to: null when the text is blank or no finite number (the value stays). */
export function typedValue(text: string, bounds: StepperBounds): number | null {
  const trimmed = text.trim().replace(",", ".");
  if (trimmed === "") return null;
  const n = Number(trimmed);
  if (!Number.isFinite(n)) return null;
  return roundTo(clamp(n, bounds), decimalsOf(bounds.step));
}
