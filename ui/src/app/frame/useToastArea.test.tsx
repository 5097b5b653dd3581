// The toast area follows the dialogs open now, however quickly they open and close and in whatever
// order the page's events about them come. The window's layout is a fixed one (jsdom lays nothing
// out), and the page's frames run only when the test runs them: a placement that waits for a
// frame is seen waiting.
import { act, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ModalDialog } from "../../components/ModalDialog";
import { showToast, Toaster } from "../../components/toasts";
import { useToastArea } from "./useToastArea";

/** 1024×768 (jsdom's window): a column over it all, a bar along its bottom, dialogs that fill it. */
function layoutBox(element: Element): DOMRect {
  const box = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom, x: left, y: top, width: right - left, height: bottom - top, toJSON: () => ({}) });
  if (element.matches('[role="dialog"], [role="alertdialog"]')) return box(14, 30, 1010, 740);
  if (element.matches("[data-column]")) return box(0, 0, 1024, 768);
  if (element.matches("[data-bar]")) return box(0, 700, 1024, 768);
  return box(0, 0, 0, 0);
}

let frames: FrameRequestCallback[] = [];
beforeEach(() => {
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return layoutBox(this) as DOMRect;
  });
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => void (frames[id - 1] = () => undefined));
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** Runs the frames the page asked for so far. */
async function runFrames() {
  const due = frames;
  frames = [];
  await act(async () => due.forEach((callback) => callback(0)));
}

let setOpen: (names: string[]) => void = () => undefined;

/** The main column with its bottom bar and the toasts; `names` are the dialogs open. */
function Frame() {
  const column = useRef<HTMLElement>(null);
  const content = useRef<HTMLElement>(null);
  const bottomBar = useRef<HTMLElement>(null);
  const [names, setNames] = useState<string[]>([]);
  setOpen = setNames;
  useToastArea({ column, content, bottomBar }, "ltr");
  return (
    <main ref={column} data-column>
      <section ref={content} />
      <footer ref={bottomBar} data-bar />
      {["Export", "Settings"].map((name) => (
        <ModalDialog key={name} open={names.includes(name)} onOpenChange={() => undefined} title={name} />
      ))}
      <Toaster />
    </main>
  );
}

/** Where the toasts stand now: "top" over a dialog, or "bottom" at the end of the column. */
function toastsEdge(): string | null {
  return document.querySelector("[data-sonner-toaster]")?.getAttribute("data-y-position") ?? null;
}

/** A dialog of the page's own, outside React, in the state given. */
function plainDialog(role = "dialog", state?: string): HTMLElement {
  const element = document.createElement("div");
  element.setAttribute("role", role);
  if (state !== undefined) element.setAttribute("data-state", state);
  return element;
}

async function renderFrame() {
  render(<Frame />);
  await act(async () => void showToast({ kind: "success", title: "Saved", duration: Infinity }));
  await screen.findByText("Saved");
  expect(toastsEdge()).toBe("bottom");
}

type Edge = "top" | "bottom";

/** Makes one change of the page (or, given "frames", runs the frames asked for) and checks where the toasts stand at once. */
async function step(what: string, change: (() => void) | "frames", edge: Edge) {
  if (change === "frames") await runFrames();
  else await act(async () => change());
  expect(toastsEdge(), `after ${what}`).toBe(edge);
}

describe("the toast area", () => {
  it.each<{ name: string; steps: { open: string[]; edge: Edge }[] }>([
    { name: "a dialog opened", steps: [{ open: ["Export"], edge: "top" }] },
    {
      name: "a dialog opened and closed",
      steps: [
        { open: ["Export"], edge: "top" },
        { open: [], edge: "bottom" },
      ],
    },
    {
      name: "two dialogs opened, the first closed",
      steps: [
        { open: ["Export"], edge: "top" },
        { open: ["Export", "Settings"], edge: "top" },
        { open: ["Settings"], edge: "top" },
      ],
    },
    {
      name: "two dialogs opened and closed, the first last",
      steps: [
        { open: ["Export"], edge: "top" },
        { open: ["Export", "Settings"], edge: "top" },
        { open: ["Export"], edge: "top" },
        { open: [], edge: "bottom" },
      ],
    },
    {
      name: "one dialog closed as the next opens, then that one closed",
      steps: [
        { open: ["Export"], edge: "top" },
        { open: ["Settings"], edge: "top" },
        { open: [], edge: "bottom" },
      ],
    },
    {
      name: "a dialog opened, closed and opened again",
      steps: [
        { open: ["Export"], edge: "top" },
        { open: [], edge: "bottom" },
        { open: ["Export"], edge: "top" },
      ],
    },
  ])("follows the dialogs at once: $name", async ({ steps }) => {
    await renderFrame();
    for (const [index, { open, edge }] of steps.entries()) {
      await step(`step ${index + 1}, open: [${open.join(", ")}]`, () => setOpen(open), edge);
    }
  });

  it("follows dialogs that open and close between two looks of the page", async () => {
    await renderFrame();
    const [first, second] = [plainDialog(), plainDialog()];
    // One batch of changes: the second dialog opens before the page hears of the first.
    await step("two dialogs opened and the first closed in one batch", () => {
      document.body.append(first, second);
      first.remove();
    }, "top");
    await step("the second closed and the first opened and closed again in one batch", () => {
      second.remove();
      document.body.append(first);
      first.remove();
    }, "bottom");
  });

  it("stays given back when a frame asked for while a dialog was open runs after its close", async () => {
    await renderFrame();
    await step("the dialog opened", () => setOpen(["Export"]), "top");
    // The dialog's own animation ends, and the measure it asks for is drawn late.
    await step("its animation ended", () => void document.querySelector('[role="dialog"]')?.dispatchEvent(new Event("animationend", { bubbles: true })), "top");
    await step("the dialog closed", () => setOpen([]), "bottom");
    await step("the late frame", "frames", "bottom");
  });

  it("is given back as a dialog starts its close, while it still fades in the page", async () => {
    await renderFrame();
    const fading = plainDialog("dialog", "open");
    await step("the dialog opened", () => void document.body.append(fading), "top");
    await step("its close started", () => fading.setAttribute("data-state", "closed"), "bottom");
    // Its last animation ends after it has left.
    await step("it left", () => fading.remove(), "bottom");
    await step("its last animation ended", () => void fading.dispatchEvent(new Event("animationend", { bubbles: true })), "bottom");
    await step("the frame it asked for", "frames", "bottom");
  });

  it("follows a dialog that opens and closes inside the page, not at the body's top level", async () => {
    await renderFrame();
    const inPage = plainDialog("alertdialog");
    const section = document.querySelector("section")!;
    await step("the dialog opened in the page", () => void section.append(inPage), "top");
    await step("it closed", () => inPage.remove(), "bottom");
  });
});
