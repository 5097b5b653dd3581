import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorDialogProvider, useErrorDialog, type ErrorDialogValue } from "../components/errorDialogState";
import { setLocale } from "../i18n";
import type { DownloadEvent, FoundUpdate } from "../shell/updaterServices";
import { UpdaterProvider, UpdatingModal, useUpdater, type UpdaterShellServices, type UpdaterValue } from "./UpdaterContext";

const UPDATE: FoundUpdate = { rid: 1, available: true, currentVersion: "1.0.0", version: "1.3.0", date: "", body: "" };

let updater: UpdaterValue;
let errorDialog: ErrorDialogValue;
function Probe() {
  updater = useUpdater();
  errorDialog = useErrorDialog();
  return null;
}

/** A download the test steps through: events on demand, then success or failure. */
function controlledShell(found: FoundUpdate | null = UPDATE) {
  let emit: (e: DownloadEvent) => void = () => {};
  let finish: (error?: string) => void = () => {};
  const services: UpdaterShellServices = {
    check: vi.fn(async () => found),
    download: vi.fn(
      (_update, onEvent) =>
        new Promise<void>((resolve, reject) => {
          emit = onEvent;
          finish = (error) => (error === undefined ? resolve() : reject(error));
        }),
    ),
    install: vi.fn(async () => {}),
    ask: vi.fn().mockResolvedValueOnce(true).mockResolvedValue(false),
    restart: vi.fn(async () => {}),
  };
  render(
    <ErrorDialogProvider>
      <UpdaterProvider services={services}>
        <Probe />
        <UpdatingModal />
      </UpdaterProvider>
    </ErrorDialogProvider>,
  );
  return { services, emit: (e: DownloadEvent) => act(() => emit(e)), finish: (error?: string) => act(async () => finish(error)) };
}

beforeEach(() => {
  setLocale("en-US");
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("UpdaterProvider", () => {
  it("checks once at mount and offers what it found", async () => {
    const { services } = controlledShell();
    await waitFor(() => expect(updater.availableUpdate).toBe(true));
    expect(updater.manifest).toMatchObject({ version: "1.3.0", currentVersion: "1.0.0" });
    expect(services.check).toHaveBeenCalledTimes(1);
  });

  it("shows the download in a modal that Escape does not close, then closes it", async () => {
    const shell = controlledShell();
    await waitFor(() => expect(updater.availableUpdate).toBe(true));
    act(() => updater.updateApp());
    const dialog = await screen.findByRole("dialog", { name: "Updating..." });
    expect(dialog).toHaveAccessibleDescription("Updating Lexora AI to version 1.3.0");
    expect(screen.queryByRole("button")).toBeNull();
    const bar = screen.getByRole("progressbar", { name: "Updating..." });
    expect(bar).toHaveAttribute("aria-valuenow", "0");

    shell.emit({ event: "Started", data: { contentLength: 200 } });
    shell.emit({ event: "Progress", data: { chunkLength: 50 } });
    expect(bar).toHaveAttribute("aria-valuenow", "25");
    expect(updater.progress).toBe(25);

    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("dialog", { name: "Updating..." })).toBeInTheDocument();

    await shell.finish();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(shell.services.install).toHaveBeenCalledTimes(1);
    expect(updater).toMatchObject({ updating: false, progress: null, availableUpdate: false });
  });

  it("opens the error dialog with the service's text when the package is refused", async () => {
    const shell = controlledShell();
    await waitFor(() => expect(updater.availableUpdate).toBe(true));
    act(() => updater.updateApp());
    await screen.findByRole("dialog", { name: "Updating..." });
    await shell.finish("the update was refused: the signature does not match the file");
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Updating..." })).toBeNull());
    expect(errorDialog).toMatchObject({ open: true, log: "the update was refused: the signature does not match the file" });
    expect(shell.services.install).not.toHaveBeenCalled();
    expect(updater.availableUpdate).toBe(true);
  });

  it("offers nothing when the running version is current", async () => {
    const { services } = controlledShell(null);
    await waitFor(() => expect(services.check).toHaveBeenCalled());
    expect(updater).toMatchObject({ availableUpdate: false, manifest: null, updating: false, progress: null });
  });
});
