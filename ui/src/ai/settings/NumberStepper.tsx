// A pill-shaped number control: minus, an editable number, plus; always laid out left to right.
// Holding a button repeats its step; the buttons stay out of the keyboard order (the number's
// arrow keys step instead).
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { stepValue, typedValue, type StepperBounds } from "./numberStepper";

export const REPEAT_FIRST_PAUSE_MS = 400;
export const REPEAT_EVERY_MS = 60;

export function NumberStepper({
  value,
  onChange,
  min,
  max,
  step,
  label,
}: StepperBounds & {
  value: number;
  onChange: (value: number) => void;
  /** The number's accessible name. */
  label: string;
}) {
  const bounds: StepperBounds = { min, max, step };
  const [editing, setEditing] = useState<string | null>(null);
  const latest = useRef(value);
  latest.current = value;
  const repeat = useRef<{ timer?: ReturnType<typeof setTimeout>; interval?: ReturnType<typeof setInterval> }>({});

  const stopRepeat = () => {
    clearTimeout(repeat.current.timer);
    clearInterval(repeat.current.interval);
    repeat.current = {};
  };
  useEffect(() => stopRepeat, []);

  const stepOnce = (direction: -1 | 1) => {
    const next = stepValue(latest.current, direction, bounds);
    if (next === latest.current) return;
    latest.current = next;
    onChange(next);
  };

  const startRepeat = (direction: -1 | 1) => {
    stopRepeat();
    stepOnce(direction);
    repeat.current.timer = setTimeout(() => {
      repeat.current.interval = setInterval(() => stepOnce(direction), REPEAT_EVERY_MS);
    }, REPEAT_FIRST_PAUSE_MS);
  };

  const commit = () => {
    if (editing === null) return;
    const next = typedValue(editing, bounds);
    setEditing(null);
    if (next !== null && next !== value) onChange(next);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commit();
    } else if (event.key === "Escape") {
      // Only the typed text is discarded; the dialog stays open.
      event.preventDefault();
      event.stopPropagation();
      setEditing(null);
    } else if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      setEditing(null);
      stepOnce(event.key === "ArrowUp" ? 1 : -1);
    }
  };

  const shown = editing ?? String(value);
  const button = (direction: -1 | 1) => {
    const atBound = direction < 0 ? value <= min : value >= max;
    return (
      <button
        type="button"
        className="number-stepper-button"
        tabIndex={-1}
        disabled={atBound}
        onPointerDown={(event) => {
          if (event.button !== 0) return;
          event.preventDefault();
          startRepeat(direction);
        }}
        onPointerUp={stopRepeat}
        onPointerLeave={stopRepeat}
        onPointerCancel={stopRepeat}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            stepOnce(direction);
          }
        }}
      >
        {direction < 0 ? "−" : "+"}
      </button>
    );
  };

  useEffect(() => {
    // A bound reached while holding a button ends the repetition.
    if (value <= min || value >= max) stopRepeat();
  }, [value, min, max]);

  return (
    <div className="number-stepper" dir="ltr">
      {button(-1)}
      <input
        className="number-stepper-value"
        type="text"
        inputMode="decimal"
        aria-label={label}
        value={shown}
        size={Math.max(2, shown.length)}
        onFocus={(event) => event.currentTarget.select()}
        onChange={(event) => setEditing(event.currentTarget.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
      {button(1)}
    </div>
  );
}
