// Every toast stands in the one toast area, wherever the window has placed it.
import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { dismissToast, placeToasts, showToast, Toaster } from "./toasts";

afterEach(() =>
  act(() => {
    dismissToast();
    placeToasts(null);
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
