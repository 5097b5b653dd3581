// Space plays or pauses anywhere in the window while the page shows a job, except where it types
// or chooses something, and except on the player's seek bar, which handles Space itself.
import { useEffect } from "react";
import { sendPlayerToggle } from "./playerEvents";
import { spaceTogglesPlayback } from "./playbackKeys";

const onSeekBar = (target: EventTarget | null): boolean =>
  target instanceof Element &&
  (target.closest('[role="slider"]') !== null || (target instanceof HTMLInputElement && target.type === "range"));

export function usePlaybackSpaceKey(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !spaceTogglesPlayback(event, event.target as Element | null, onSeekBar(event.target))) return;
      event.preventDefault();
      sendPlayerToggle();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
