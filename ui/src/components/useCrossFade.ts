// Swapping one view for another: the outgoing view plays its leave animation, then the incoming one
// enters. With reduced motion the swap is immediate (the style sheets animate nothing then).
import { useEffect, useState, type AnimationEvent } from "react";
import { prefersReducedMotion } from "./motion";

export type CrossFadePhase<Rest extends string> = Rest | "leaving" | "entering";

/** A web view that drops the animation's end event still swaps after this long. */
export const LEAVE_FALLBACK_MS = 400;

/**
 * The view to show for the `wanted` one and the phase of its animation; `restingPhase` is the
 * phase before the first swap. Bind `onAnimationEnd` to the animated element.
 */
export function useCrossFade<T, Rest extends string>(wanted: T, restingPhase: Rest) {
  const [shown, setShown] = useState<T>(wanted);
  const [phase, setPhase] = useState<CrossFadePhase<Rest>>(restingPhase);

  useEffect(() => {
    if (wanted === shown) return;
    if (prefersReducedMotion()) {
      setShown(wanted);
      setPhase("entering");
      return;
    }
    setPhase("leaving");
    const timer = window.setTimeout(() => {
      setShown(wanted);
      setPhase("entering");
    }, LEAVE_FALLBACK_MS);
    return () => window.clearTimeout(timer);
  }, [wanted, shown]);

  const onAnimationEnd = (e: AnimationEvent) => {
    if (e.target !== e.currentTarget || phase !== "leaving") return;
    setShown(wanted);
    setPhase("entering");
  };

  return { shown, phase, onAnimationEnd };
}
