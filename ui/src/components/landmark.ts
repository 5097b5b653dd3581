// Menus render in a portal; placed inside the landmark of the control that opens them, they stay
// part of that landmark for a screen reader's landmark navigation.
import { useCallback, useState } from "react";

const LANDMARKS = "main, nav, aside, header, footer, [role='region'], [role='complementary'], [role='navigation'], [role='main']";

/** A ref for the opening control and the landmark around it (null until known: then the page body). */
export function useLandmarkContainer(): [(element: Element | null) => void, HTMLElement | null] {
  const [landmark, setLandmark] = useState<HTMLElement | null>(null);
  const ref = useCallback((element: Element | null) => {
    if (element) setLandmark(element.closest<HTMLElement>(LANDMARKS));
  }, []);
  return [ref, landmark];
}
