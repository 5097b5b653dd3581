import { act, render, screen, fireEvent, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../../i18n";
import { ErrorDialog, type ErrorDialogActions } from "./ErrorDialog";
import { ErrorBoundaryFallback, RootErrorBoundary } from "./ErrorBoundaryFallback";
import type { RecordingView, RunningRecording, StorageWarning } from "../../home/runningRecording";
import { ErrorDialogProvider, useErrorDialog, type ErrorDialogState } from "../../components/errorDialogState";

const services = vi.hoisted(() => ({
  showWindow: vi.fn(() => Promise.resolve(null)),
  focusWindow: vi.fn(() => Promise.resolve(null)),
}));
vi.mock("../../shell/frameServices", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell/frameServices")>()),
  ...services,
}));
vi.mock("./useBugReportAddress", () => ({ useBugReportAddress: () => "https://example.org/issues/new" }));

function fakeActions() {
  return {
    copy: vi.fn<ErrorDialogActions["copy"]>(() => Promise.resolve()),
    report: vi.fn<ErrorDialogActions["report"]>(() => Promise.resolve()),
    reset: vi.fn<ErrorDialogActions["reset"]>(() => Promise.resolve()),
  };
}

let latest: ErrorDialogState & { setErrorDialog(s: ErrorDialogState): void };
function Probe() {
  latest = useErrorDialog();
  return null;
}

function renderDialog(actions: ErrorDialogActions) {
  render(
    <ErrorDialogProvider>
      <Probe />
      <ErrorDialog actions={actions} />
    </ErrorDialogProvider>,
  );
  const show = (log: string) => act(() => latest.setErrorDialog({ open: true, log }));
  return { show };
}

beforeEach(() => {
  setLocale("en-US");
});

describe("ErrorDialog", () => {
  it("shows the error's text as text, never as markup", () => {
    const { show } = renderDialog(fakeActions());
    expect(screen.queryByRole("dialog")).toBeNull();
    show('<img src=x onerror="alert(1)"><b>disk full</b>');
    const dialog = screen.getByRole("dialog", { name: "Error" });
    expect(dialog).toHaveAccessibleDescription("A bug happened!");
    expect(screen.getByRole("textbox")).toHaveValue('<img src=x onerror="alert(1)"><b>disk full</b>');
    expect(dialog.querySelector("img, b")).toBeNull();
  });

  it("copies and reports on mouse-down and keeps the dialog open", () => {
    const actions = fakeActions();
    const { show } = renderDialog(actions);
    show("upload failed");
    fireEvent.mouseDown(screen.getByRole("button", { name: "Copy Logs" }));
    fireEvent.mouseDown(screen.getByRole("button", { name: "Report Issue" }));
    expect(actions.copy).toHaveBeenCalledWith("upload failed");
    expect(actions.report).toHaveBeenCalledWith("https://example.org/issues/new", "upload failed");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("copies from the keyboard too", async () => {
    const actions = fakeActions();
    const { show } = renderDialog(actions);
    show("x");
    screen.getByRole("button", { name: "Copy Logs" }).focus();
    await userEvent.keyboard("{Enter}");
    expect(actions.copy).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the footer's Close", async () => userEvent.click(screen.getAllByRole("button", { name: "Close" }).find((b) => b.textContent === "Close")!), ""],
    ["the cross", async () => userEvent.click(screen.getAllByRole("button", { name: "Close" }).find((b) => b.textContent === "")!), "kept"],
    ["Escape", async () => userEvent.keyboard("{Escape}"), "kept"],
  ])("closes with %s", async (_how, close, log) => {
    const { show } = renderDialog(fakeActions());
    show("kept");
    await close();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(latest).toMatchObject({ open: false, log });
  });

  it("resets at once, closing the dialog", async () => {
    const actions = fakeActions();
    const { show } = renderDialog(actions);
    show("broken");
    await userEvent.click(screen.getByRole("button", { name: "Reset Lexora AI" }));
    expect(actions.reset).toHaveBeenCalledTimes(1);
    expect(latest).toMatchObject({ open: false, log: "" });
  });

  it("speaks the interface language", () => {
    setLocale("es-ES");
    const { show } = renderDialog(fakeActions());
    show("x");
    expect(screen.getByRole("dialog", { name: "Error" })).toHaveAccessibleDescription("¡Se ha producido un error!");
    expect(screen.getByRole("button", { name: "Restablecer Lexora AI" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Informar de un problema" })).toBeInTheDocument();
  });
});

describe("error-boundary fallback", () => {
  function Exploding(): never {
    throw new TypeError("cannot read the job");
  }

  it("replaces the failed page with an error dialog that cannot be closed", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <RootErrorBoundary>
        <p>page content</p>
        <Exploding />
      </RootErrorBoundary>,
    );
    expect(screen.queryByText("page content")).toBeNull();
    expect(screen.getByRole("textbox")).toHaveValue("Boundary error:\nTypeError: cannot read the job");
    await vi.waitFor(() => expect(services.focusWindow).toHaveBeenCalled());
    expect(services.showWindow).toHaveBeenCalled();

    await userEvent.keyboard("{Escape}");
    for (const button of screen.getAllByRole("button", { name: "Close" })) await userEvent.click(button);
    expect(screen.getByRole("dialog", { name: "Error" })).toBeInTheDocument();
  });

  it("offers the Stop of a recording that still runs behind the failed page, and stops it as the panel's Stop does", async () => {
    let view: RecordingView = { phase: "recording", startedAt: Date.now() - 60_000 };
    let storageWarning: StorageWarning | null = null;
    let silentDevices: string[] = [];
    const listeners = new Set<() => void>();
    const show = (next: RecordingView) => act(() => ((view = next), listeners.forEach((listener) => listener())));
    const recording = {
      view: () => view,
      storageWarning: () => storageWarning,
      silentDevices: () => silentDevices,
      subscribe: (listener: () => void) => (listeners.add(listener), () => void listeners.delete(listener)),
      stop: vi.fn(async () => show({ phase: "stopping", startedAt: view.startedAt })),
    } as unknown as RunningRecording;
    render(<ErrorBoundaryFallback error={new Error("x")} actions={fakeActions()} recording={recording} />);
    const dialog = screen.getByRole("dialog", { name: "Error" });
    expect(within(dialog).getByRole("status")).toHaveTextContent("A recording is still running. Stop it to save it as a project.");
    // A device that gives no audio is named there too.
    silentDevices = ["Microphone"];
    show({ ...view });
    expect(within(dialog).getByText("No audio from Microphone")).toHaveAttribute("role", "status");
    await userEvent.click(within(dialog).getByRole("button", { name: "Stop recording" }));
    expect(recording.stop).toHaveBeenCalledTimes(1);
    expect(within(dialog).getByText("Saving the recording…")).toHaveAttribute("role", "status");
    expect(within(dialog).getByRole("button", { name: "Stop recording" })).toBeDisabled();
    // Its end waits for a full disk: the crash screen says so too.
    storageWarning = {
      storage: { writing: false, reason: "No space left on device", diskFull: true, folder: "/state/day", heldSeconds: 9, canHoldSeconds: 30, lostSeconds: 0 },
      toldAt: Date.now(),
    };
    show({ ...view });
    expect(within(dialog).getByRole("alert", { name: "The disk is full" })).toHaveTextContent("Free space on the disk that holds /state/day to keep the recording.");
    show({ phase: "idle", startedAt: null });
    expect(within(dialog).queryByRole("button", { name: "Stop recording" })).toBeNull();
  });

  it("resets from the fallback", async () => {
    const actions = fakeActions();
    render(<ErrorBoundaryFallback error={new Error("x")} actions={actions} />);
    await userEvent.click(screen.getByRole("button", { name: "Reset Lexora AI" }));
    expect(actions.reset).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });
});
