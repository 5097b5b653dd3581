// Controls that a screen docks along the bottom of the main column (the question box of the
// summary). They tell the frame so while they are shown, and the frame keeps its toasts above them.
import { useCallback, useRef } from "react";

const docked = new Set<HTMLElement>();
const listeners = new Set<() => void>();

const tell = () => {
  for (const listener of listeners) listener();
};

/** A ref for the element to dock: it counts among the docked bottom controls while it is rendered. */
export function useDockedAtBottom(): (element: HTMLElement | null) => void {
  const current = useRef<HTMLElement | null>(null);
  return useCallback((element: HTMLElement | null) => {
    if (current.current) docked.delete(current.current);
    current.current = element;
    if (element) docked.add(element);
    tell();
  }, []);
}

/** The docked bottom controls now. */
export function dockedBottomControls(): HTMLElement[] {
  return [...docked];
}

/** Told whenever a control is docked or leaves. */
export function onDockedBottomControlsChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
