import { act, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { ProgressToastProvider, useProgressToast, type ProgressToastValue } from "./ProgressToast";
import { Toaster } from "./toasts";

let progressToast: ProgressToastValue;
function Probe() {
  progressToast = useProgressToast();
  return null;
}

beforeEach(() => setLocale("en-US"));

describe("ProgressToast", () => {
  it("shows one persistent loading toast, updated in place, and dismisses it when closed", async () => {
    render(
      <ProgressToastProvider>
        <Probe />
        <Toaster />
      </ProgressToastProvider>,
    );
    act(() => progressToast.setOpen(true));
    expect(await screen.findByText("Loading...")).toBeInTheDocument();

    act(() => {
      progressToast.setMessage("Installing yt-dlp");
      progressToast.setProgress(41.6);
    });
    expect(await screen.findByText("Installing yt-dlp")).toBeInTheDocument();
    expect(screen.getByText("42%")).toBeInTheDocument();
    expect(screen.queryByText("Loading...")).toBeNull();
    expect(screen.getAllByRole("listitem")).toHaveLength(1);

    act(() => progressToast.setOpen(false));
    await waitFor(() => expect(screen.queryByText("Installing yt-dlp")).toBeNull());
  });
});
