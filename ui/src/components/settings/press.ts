// Controls that act "when the mouse button goes down": the primary button's press acts at once;
// the click that follows a mouse press is ignored, while a click without a press (the keyboard's
// Enter or Space, assistive technology) still acts.
import type { MouseEvent } from "react";

export interface PressHandlers {
  onMouseDown(event: MouseEvent<HTMLElement>): void;
  onClick(event: MouseEvent<HTMLElement>): void;
}

export function actOnPress(act: () => void): PressHandlers {
  return {
    onMouseDown(event) {
      if (event.button === 0) act();
    },
    onClick(event) {
      // `detail` counts mouse clicks; it is 0 for a click made by the keyboard.
      if (event.detail === 0) act();
    },
  };
}
