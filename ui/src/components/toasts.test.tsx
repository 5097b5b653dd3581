// Toasts show along the top of the window, clear of the work in the lower part of each screen.
import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { dismissToast, showToast, Toaster, toastPlacement, type ToastPosition } from "./toasts";

afterEach(() => act(() => dismissToast()));

describe("toastPlacement", () => {
  it.each<[ToastPosition | undefined, string]>([
    [undefined, "top-right"],
    ["bottom-right", "top-right"],
    ["bottom-center", "top-center"],
    ["bottom-left", "top-left"],
    ["top-center", "top-center"],
  ])("%s shows at %s", (asked, shown) => {
    expect(toastPlacement(asked)).toBe(shown);
  });
});

describe("Toaster", () => {
  it("stacks every toast along the top, at the side asked for", async () => {
    render(<Toaster />);
    act(() => {
      showToast({ kind: "success", title: "Deleted 3 project(s)" });
      showToast({ kind: "error", title: "Could not get an answer", position: "bottom-center" });
    });
    const area = async (title: string) => (await screen.findByText(title)).closest("[data-sonner-toaster]");
    expect(await area("Deleted 3 project(s)")).toHaveAttribute("data-y-position", "top");
    expect(await area("Deleted 3 project(s)")).toHaveAttribute("data-x-position", "right");
    expect(await area("Could not get an answer")).toHaveAttribute("data-y-position", "top");
    expect(await area("Could not get an answer")).toHaveAttribute("data-x-position", "center");
  });
});
