// Where the focus goes back to when a dialog closes: the control that opened it. A dialog opened
// from a menu item or a pop-over's button opens as that menu or pop-over closes, so the control to
// go back to is then the one that opened the menu (the element whose aria-controls names it).
import { useCallback, useRef } from "react";

/** The element that controls `element` through aria-controls, when there is one. */
function controllerOf(element: Element): HTMLElement | null {
  if (!element.id) return null;
  const controller = element.ownerDocument.querySelector<HTMLElement>(`[aria-controls~="${CSS.escape(element.id)}"]`);
  return controller && !element.contains(controller) ? controller : null;
}

/** The control a dialog opened now should give the focus back to; null when nothing has the focus. */
export function openerOf(active: Element | null): HTMLElement | null {
  if (!(active instanceof HTMLElement) || active === active.ownerDocument.body) return null;
  for (let around: Element | null = active; around; around = around.parentElement) {
    const controller = controllerOf(around);
    // A menu opened from another menu: back to where the outermost one was opened.
    if (controller) return openerOf(controller) ?? controller;
  }
  return active;
}

/**
 * Remembers the opener each time `open` turns true and answers the handler for the dialog's
 * close-auto-focus event, which puts the focus back on it. A dialog with no opener left on the
 * page (one the application raised, say after a download failed and its panel went away) gives
 * the focus to the main content, so the keyboard goes on from there instead of the page's start.
 */
export function useFocusReturn(open: boolean): (event: Event) => void {
  const opener = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  // Read while rendering the opening: by the first effect a menu that opened the dialog is gone.
  if (open && !wasOpen.current) opener.current = openerOf(document.activeElement);
  wasOpen.current = open;
  return useCallback((event: Event) => {
    event.preventDefault();
    const target = opener.current;
    opener.current = null;
    if (target?.isConnected) target.focus();
    else document.querySelector<HTMLElement>("main")?.focus();
  }, []);
}
