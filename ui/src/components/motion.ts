// Motion of the settings dialog: the content height when a sub-page opens or closes, and the
// back button's spring. Nothing moves when the system asks for reduced motion.

export const HEIGHT_DURATION_MS = 240;
export const HEIGHT_EASING = "cubic-bezier(0.22, 1, 0.36, 1)";
export const BACK_BUTTON_WIDTH_PX = 32;
export const BACK_BUTTON_SPRING: Spring = { stiffness: 450, damping: 42, mass: 1 };

export interface Spring {
  stiffness: number;
  damping: number;
  mass: number;
}

export interface SampledSpring {
  /** Positions from `from` to `to`, one per frame step, ending exactly at `to`. */
  values: number[];
  durationMs: number;
}

const STEP_S = 1 / 120;
const MAX_S = 5;

/**
 * A damped spring released at `from` and pulled to `to`, sampled until it has settled (within
 * half a hundredth of the distance and nearly at rest). Used as the key frames of an animation.
 */
export function sampleSpring(spring: Spring, from: number, to: number): SampledSpring {
  const distance = Math.abs(to - from);
  const rest = Math.max(distance * 0.005, 1e-6);
  let x = from;
  let v = 0;
  const values = [from];
  let t = 0;
  while (t < MAX_S) {
    // Semi-implicit Euler: stable for the stiffness and damping this dialog uses.
    const a = (-spring.stiffness * (x - to) - spring.damping * v) / spring.mass;
    v += a * STEP_S;
    x += v * STEP_S;
    t += STEP_S;
    values.push(x);
    if (Math.abs(x - to) < rest && Math.abs(v) < rest * 10) break;
  }
  values[values.length - 1] = to;
  return { values, durationMs: Math.round(t * 1000) };
}

/** Whether the system asks for reduced motion (false where the query is not available). */
export function prefersReducedMotion(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-reduced-motion: reduce)").matches
    : false;
}

function canAnimate(element: Element | null): element is HTMLElement {
  return element instanceof HTMLElement && typeof element.animate === "function" && !prefersReducedMotion();
}

/** Animates an element's height between two measured heights; nothing when motion is reduced. */
export function animateHeight(element: Element | null, fromPx: number, toPx: number): void {
  if (!canAnimate(element) || fromPx === toPx) return;
  element.animate([{ height: `${fromPx}px`, overflow: "hidden" }, { height: `${toPx}px`, overflow: "hidden" }], {
    duration: HEIGHT_DURATION_MS,
    easing: HEIGHT_EASING,
  });
}

/**
 * Slides an element's width along the back button's spring. Resolves when the motion has ended
 * (at once when motion is reduced), so a leaving element can be removed afterwards.
 */
export function animateSpringWidth(element: Element | null, fromPx: number, toPx: number): Promise<void> {
  if (!canAnimate(element)) return Promise.resolve();
  const { values, durationMs } = sampleSpring(BACK_BUTTON_SPRING, fromPx, toPx);
  const animation = element.animate(
    values.map((w) => ({ width: `${Math.max(0, w)}px` })),
    { duration: durationMs, easing: "linear" },
  );
  return animation.finished.then(
    () => undefined,
    () => undefined,
  );
}
