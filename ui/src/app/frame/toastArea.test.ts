// The toasts' place from the window's layout: above the bottom controls at the end of the main
// column, and out of the way of a dialog that reaches there.
import { describe, expect, it } from "vitest";
import type { ToastArea } from "../../components/toasts";
import { toastArea, type DialogLayout, type FrameLayout } from "./toastArea";

/** 800×600 with the recents sidebar open: the column from x 288, the player from y 536. */
const small: FrameLayout = {
  viewport: { width: 800, height: 600 },
  direction: "ltr",
  column: { left: 288, top: 0, right: 800, bottom: 600 },
  bottomControlsTop: 536,
  dialogs: [],
};

/** The settings dialog filling a small window; its section list ends at y 341, its column at 560. */
const settingsDialog = (entriesBottom: number): DialogLayout => ({
  box: { left: 24, top: 24, right: 776, bottom: 576 },
  navigation: { box: { left: 37, top: 82, right: 236, bottom: 518 }, entriesBottom, freeBottom: 560 },
});

describe("toastArea", () => {
  it.each<[string, FrameLayout, ToastArea]>([
    ["at the end of the column, above the player", small, { edge: "bottom", inset: 80, left: 428, width: 356 }],
    ["above a question box docked over the player", { ...small, bottomControlsTop: 470 }, { edge: "bottom", inset: 146, left: 428, width: 356 }],
    ["at the column's start edge in a right-to-left language", { ...small, direction: "rtl" }, { edge: "bottom", inset: 80, left: 304, width: 356 }],
    [
      "where it was beside a dialog that does not reach there",
      {
        viewport: { width: 1600, height: 900 },
        direction: "ltr",
        column: { left: 262, top: 0, right: 1600, bottom: 900 },
        bottomControlsTop: 840,
        dialogs: [{ box: { left: 416, top: 130, right: 1184, bottom: 770 }, navigation: null }],
      },
      { edge: "bottom", inset: 76, left: 1228, width: 356 },
    ],
    [
      "narrower, beside a dialog that reaches there",
      {
        viewport: { width: 1280, height: 800 },
        direction: "ltr",
        column: { left: 262, top: 0, right: 1280, bottom: 800 },
        bottomControlsTop: 740,
        dialogs: [{ box: { left: 256, top: 80, right: 1024, bottom: 720 }, navigation: null }],
      },
      { edge: "bottom", inset: 76, left: 1040, width: 224 },
    ],
    [
      "in the empty part of the navigation of a dialog that fills the window, as high as it is",
      { ...small, dialogs: [settingsDialog(341)] },
      { edge: "bottom", inset: 56, left: 37, width: 199, maxHeight: 187, overDialog: true },
    ],
    [
      "along the top edge, over the dialog's title, when its navigation has no room left",
      { ...small, dialogs: [settingsDialog(480)] },
      { edge: "top", inset: 8, left: 222, width: 356, overDialog: true },
    ],
    [
      "along the top edge over a dialog without a navigation that fills the window",
      { ...small, dialogs: [{ box: { left: 14, top: 30, right: 786, bottom: 570 }, navigation: null }] },
      { edge: "top", inset: 8, left: 222, width: 356, overDialog: true },
    ],
  ])("stands %s", (_case, layout, area) => {
    expect(toastArea(layout)).toEqual(area);
  });
});
