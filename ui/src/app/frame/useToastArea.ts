// Keeps the toast area where the main window's real layout leaves room for it: measured again
// whenever the main column or its bottom bar changes size, a question box is docked or leaves, a
// dialog moves, and when an animation that moves them has ended. Nothing is measured as the
// content's own lines change (a long transcript scrolling, an answer streaming in).
// The dialogs it keeps clear of are read from the page each time, as they stand: a dialog counts
// from the change that opens it to the change that starts its close, whichever order the events
// of dialogs opening and closing in quick succession come in, and the area is placed again at
// once on each such change, without waiting for a frame a busy page may draw late.
import { useEffect, type RefObject } from "react";
import { dockedBottomControls, onDockedBottomControlsChange } from "../../components/bottomControls";
import { placeToasts } from "../../components/toasts";
import { toastArea, type Box, type DialogLayout, type FrameLayout } from "./toastArea";

const NAVIGATION_ENTRIES = 'a[href], button, [role="button"], [role="link"], [role="tab"]';

function boxOf(element: Element): Box {
  const { left, top, right, bottom } = element.getBoundingClientRect();
  return { left, top, right, bottom };
}

const shows = (box: Box) => box.right > box.left && box.bottom > box.top;

const DIALOGS = '[role="dialog"], [role="alertdialog"]';

/** The dialogs open now: shown, and not on their way out (a closing dialog fades with data-state "closed"). */
export function openDialogs(root: ParentNode = document): Element[] {
  return [...root.querySelectorAll(DIALOGS)].filter((dialog) => dialog.getAttribute("data-state") !== "closed" && shows(boxOf(dialog)));
}

const holdsDialog = (node: Node) => node instanceof Element && (node.matches(DIALOGS) || node.querySelector(DIALOGS) !== null);

/** Whether these changes of the page open or close a dialog (or start its close). */
export function changesDialogs(records: readonly MutationRecord[]): boolean {
  return records.some((record) =>
    record.type === "attributes" ? holdsDialog(record.target) : [...record.addedNodes, ...record.removedNodes].some(holdsDialog),
  );
}

/** The changes `changesDialogs` reads: dialogs added or removed anywhere, and their state. */
const DIALOG_CHANGES: MutationObserverInit = { childList: true, subtree: true, attributes: true, attributeFilter: ["data-state", "role", "hidden", "open"] };

const CONTROLS = `${NAVIGATION_ENTRIES}, input, select, textarea, [role="switch"], [role="combobox"], [role="slider"]`;

function dialogLayout(dialog: Element): DialogLayout {
  const navigation = dialog.querySelector('nav, [role="navigation"]');
  if (navigation === null) return { box: boxOf(dialog), navigation: null };
  const box = boxOf(navigation);
  const entries = [...navigation.querySelectorAll(NAVIGATION_ENTRIES)].map(boxOf).filter(shows);
  const entriesBottom = Math.max(box.top, ...entries.map((entry) => entry.bottom));
  // What stands below the navigation in its column (a version line, a link) ends the empty space.
  const column = navigation.parentElement ?? navigation;
  const below = [...column.querySelectorAll(CONTROLS)].map(boxOf).filter((control) => shows(control) && control.top >= box.bottom);
  const freeBottom = Math.min(boxOf(column).bottom, ...below.map((control) => control.top));
  return { box: boxOf(dialog), navigation: { box, entriesBottom, freeBottom } };
}

interface FrameParts {
  column: RefObject<HTMLElement | null>;
  content: RefObject<HTMLElement | null>;
  bottomBar: RefObject<HTMLElement | null>;
}

export function useToastArea(parts: FrameParts, direction: "ltr" | "rtl"): void {
  useEffect(() => {
    const column = parts.column.current;
    const content = parts.content.current;
    const bottomBar = parts.bottomBar.current;
    if (!column || !content || !bottomBar) return;

    let frame = 0;
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => schedule());
    // What comes and goes (forms, dialogs) is watched while it is there.
    let watched = new Set<Element>();
    const watch = (elements: readonly Element[]) => {
      const next = new Set([column, bottomBar, content, ...elements]);
      for (const element of watched) if (!next.has(element)) resized?.unobserve(element);
      for (const element of next) if (!watched.has(element)) resized?.observe(element);
      watched = next;
    };

    const measure = () => {
      cancelAnimationFrame(frame);
      frame = 0;
      const docked = dockedBottomControls().filter((control) => shows(boxOf(control)));
      const dialogs = openDialogs();
      watch([...docked, ...dialogs]);
      const layout: FrameLayout = {
        viewport: { width: window.innerWidth, height: window.innerHeight },
        direction,
        column: boxOf(column),
        bottomControlsTop: Math.min(boxOf(bottomBar).top, ...docked.map((form) => boxOf(form).top)),
        dialogs: dialogs.map(dialogLayout),
      };
      placeToasts(toastArea(layout));
    };

    // Dialogs are portalled into the body, or stand in the page; a screen docks its bottom
    // controls itself.
    const changed = new MutationObserver((records) => {
      if (changesDialogs(records)) measure();
      else if (records.some((record) => record.type === "childList" && record.target === document.body)) schedule();
    });
    changed.observe(document.body, DIALOG_CHANGES);
    const offDocked = onDockedBottomControlsChange(schedule);
    document.addEventListener("animationend", schedule, true);
    document.addEventListener("transitionend", schedule, true);
    window.addEventListener("resize", schedule);
    measure();
    return () => {
      cancelAnimationFrame(frame);
      resized?.disconnect();
      changed.disconnect();
      offDocked();
      document.removeEventListener("animationend", schedule, true);
      document.removeEventListener("transitionend", schedule, true);
      window.removeEventListener("resize", schedule);
      placeToasts(null);
    };
  }, [parts.column, parts.content, parts.bottomBar, direction]);
}
