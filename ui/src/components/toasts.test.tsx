// Every toast stands in the one toast area, wherever the window has placed it.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { ModalDialog } from "./ModalDialog";
import { dismissToast, placeToasts, showToast, Toaster } from "./toasts";

afterEach(() =>
  act(() => {
    dismissToast();
    placeToasts(null);
    setLocale("en-US", { reload: false });
  }),
);

const areaOf = async (title: string) => (await screen.findByText(title)).closest<HTMLElement>("[data-sonner-toaster]");

describe("Toaster", () => {
  it("stacks every toast in one area", async () => {
    render(<Toaster />);
    act(() => {
      showToast({ kind: "success", title: "Deleted 3 project(s)" });
      showToast({ kind: "error", title: "Could not get an answer" });
    });
    expect(await areaOf("Could not get an answer")).toBe(await areaOf("Deleted 3 project(s)"));
    expect(document.querySelectorAll("[data-sonner-toaster]")).toHaveLength(1);
  });

  it("stands where it was placed, and moves when it is placed again", async () => {
    render(<Toaster />);
    act(() => placeToasts({ edge: "bottom", inset: 96, left: 428, width: 340 }));
    act(() => void showToast({ kind: "info", title: "Copied to clipboard" }));
    const area = await areaOf("Copied to clipboard");
    expect(area).toHaveAttribute("data-y-position", "bottom");
    expect(area).toHaveAttribute("data-x-position", "left");
    expect(area?.style.getPropertyValue("--offset-bottom")).toBe("96px");
    expect(area?.style.getPropertyValue("--offset-left")).toBe("428px");
    expect(area?.style.getPropertyValue("--width")).toBe("340px");

    act(() => placeToasts({ edge: "top", inset: 8, left: 222, width: 356 }));
    const moved = await areaOf("Copied to clipboard");
    expect(moved).toHaveAttribute("data-y-position", "top");
    expect(moved?.style.getPropertyValue("--offset-top")).toBe("8px");
    expect(moved?.style.getPropertyValue("--offset-left")).toBe("222px");
  });
});

describe("a toast that stays", () => {
  it.each<{ language: "en-US" | "es-ES"; dismiss: string }>([
    { language: "en-US", dismiss: "Dismiss notification" },
    { language: "es-ES", dismiss: "Descartar notificación" },
  ])("is dismissed by its own button ($language); a toast that leaves by itself has none", async ({ language, dismiss }) => {
    setLocale(language, { reload: false });
    render(<Toaster />);
    act(() => {
      showToast({ kind: "success", title: "Saved hearing.pdf" });
      showToast({ kind: "warning", title: "Some characters could not be drawn", duration: Infinity });
    });
    const lasting = (await screen.findByText("Some characters could not be drawn")).closest("li")!;
    const passing = (await screen.findByText("Saved hearing.pdf")).closest("li")!;
    expect(passing.querySelector("button")).toBeNull();
    // A click without the press before it: sonner's press starts a swipe, which jsdom cannot capture.
    fireEvent.click(within(lasting).getByRole("button", { name: dismiss }));
    await waitFor(() => expect(screen.queryByText("Some characters could not be drawn")).toBeNull());
    expect(screen.getByText("Saved hearing.pdf")).toBeInTheDocument();
  });

  it("does not take Escape from an open dialog: the dialog closes, the toast stays", async () => {
    function Page({ open, onClose }: { open: boolean; onClose(): void }) {
      return (
        <>
          <Toaster />
          <ModalDialog open={open} onOpenChange={onClose} title="Settings">
            <button type="button">General</button>
          </ModalDialog>
        </>
      );
    }
    let open = true;
    const { rerender } = render(<Page open onClose={() => (open = false)} />);
    act(() => void showToast({ kind: "warning", title: "Some characters could not be drawn", duration: Infinity }));
    await screen.findByText("Some characters could not be drawn");
    await userEvent.keyboard("{Escape}");
    expect(open).toBe(false);
    rerender(<Page open={open} onClose={() => (open = false)} />);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText("Some characters could not be drawn")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Dismiss notification" })).toBeInTheDocument();
  });

  it("waits hidden while the toasts stand on a dialog, and shows again when they leave it", async () => {
    render(<Toaster />);
    act(() => void showToast({ kind: "warning", title: "Some characters could not be drawn", duration: Infinity }));
    const area = async () => (await screen.findByText("Some characters could not be drawn")).closest<HTMLElement>("[data-sonner-toaster]")!;
    act(() => placeToasts({ edge: "top", inset: 8, left: 222, width: 356, overDialog: true }));
    expect(await area()).toHaveClass("toasts-over-dialog");
    act(() => placeToasts({ edge: "bottom", inset: 96, left: 428, width: 340 }));
    expect(await area()).not.toHaveClass("toasts-over-dialog");
  });
});
