// Space plays or pauses in the whole window while the page shows a job, whatever its tab, except
// on a control that Space operates itself (a text field, a button, a switch, the seek bar…) and
// while a dialog or a menu is open: there Space belongs to what the user is working with.
import { useEffect } from "react";
import { sendPlayerToggle } from "../components/playerEvents";
import { spaceTogglesPlayback, type KeyTarget } from "./playbackKeys";

const OVERLAYS = '[role="dialog"], [role="alertdialog"], [role="menu"]';

function keyTarget(target: EventTarget | null): KeyTarget | null {
  if (!(target instanceof Element)) return null;
  return {
    tagName: target.tagName,
    type: target instanceof HTMLInputElement ? target.type : undefined,
    isContentEditable: target instanceof HTMLElement && target.isContentEditable,
    role: target.getAttribute("role"),
  };
}

export function usePlaybackSpaceKey(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const overlayOpen = document.querySelector(OVERLAYS) !== null;
      if (!spaceTogglesPlayback(event, keyTarget(event.target), overlayOpen)) return;
      event.preventDefault();
      sendPlayerToggle();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled]);
}
