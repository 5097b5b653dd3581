import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RecordingView, StorageWarning } from "../../home/runningRecording";
import { setLocale } from "../../i18n";
import { askWhileRecordingWaits, createWaitQuestion, heldSecondsNow, type WaitChoice } from "./waitingRecording";
import { WaitingRecordingDialog } from "./WaitingRecordingDialog";

const FOLDER = "/home/ana/.local/state/com.orvanelworks.lexora/zuvo_temp_2026-03-01";

function warning(held: number, toldAt = Date.now()): StorageWarning {
  return {
    storage: { writing: false, reason: "No space left on device", diskFull: true, folder: FOLDER, heldSeconds: held, canHoldSeconds: 60, lostSeconds: 0 },
    toldAt,
  };
}

/** A stopped recording whose 75 s wait in memory, as the close guard's dialog reads it. */
const stopping: RecordingView = { phase: "stopping", startedAt: 1 };
const refused = warning(75);
const stoppedRecording = {
  view: () => stopping,
  storageWarning: () => refused,
  subscribe: () => () => {},
  finish: async () => {},
};

/** A stopped recording that waits for room until the test gives it some. */
function recordingWaiting(refused: StorageWarning) {
  let shown: StorageWarning | null = refused;
  const listeners = new Set<() => void>();
  return {
    ...stoppedRecording,
    storageWarning: () => shown,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    roomAgain() {
      shown = null;
      for (const listener of [...listeners]) listener();
    },
  };
}

beforeEach(() => setLocale("en-US"));
afterEach(() => setLocale("en-US"));

describe("heldSecondsNow", () => {
  it("counts on while the recording still records, up to what the memory holds, and stands still once stopped", () => {
    const told = warning(10, 1000);
    expect(heldSecondsNow(told, 6000, false)).toBe(15);
    expect(heldSecondsNow(told, 1000 + 600_000, false)).toBe(70);
    expect(heldSecondsNow(told, 6000, true)).toBe(10);
  });
});

describe("the question of a quit while a recording waits for room", () => {
  it.each<[string, (user: ReturnType<typeof userEvent.setup>) => Promise<void>, WaitChoice]>([
    ["Wait, then quit", (user) => user.keyboard("{Enter}"), "wait"],
    ["Quit now", (user) => user.click(screen.getByRole("button", { name: "Quit now" })), "quit"],
    ["Escape", (user) => user.keyboard("{Escape}"), "stay"],
  ])("says what waits and what quitting loses, with the focus on waiting; %s answers", async (_how, answer, expected) => {
    const user = userEvent.setup();
    const question = createWaitQuestion();
    render(<WaitingRecordingDialog question={question} recording={stoppedRecording} />);
    let asked!: Promise<WaitChoice>;
    act(() => void (asked = question.ask()));
    const dialog = await screen.findByRole("dialog", { name: "The recording is waiting for room on the disk" });
    expect(dialog).toHaveAccessibleDescription("1 min 15 s of the recording are held in memory until the disk has room for them.");
    expect(dialog).toHaveTextContent(`Free space on the disk that holds ${FOLDER} to keep the recording.`);
    expect(dialog).toHaveTextContent("Quit now, and what the memory holds is lost; what is already on the disk stays, and the next start recovers it.");
    expect(screen.getByRole("button", { name: "Wait, then quit" })).toHaveFocus();
    await answer(user);
    await expect(asked).resolves.toBe(expected);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("says nothing is held in memory for a stopped recording whose audio is all on the disk (the disk has no files left to save it)", async () => {
    const question = createWaitQuestion();
    const nothingHeld = warning(0);
    render(<WaitingRecordingDialog question={question} recording={{ ...stoppedRecording, storageWarning: () => nothingHeld }} />);
    act(() => void question.ask());
    const dialog = await screen.findByRole("dialog", { name: "The recording is waiting for room on the disk" });
    expect(dialog).toHaveAccessibleDescription("");
    expect(dialog).toHaveTextContent(`Free space on the disk that holds ${FOLDER} to keep the recording.`);
  });

  it("closes by itself once the disk takes the recording's audio again, and gives the focus back", async () => {
    const recording = recordingWaiting(warning(75));
    const question = createWaitQuestion();
    render(
      <>
        <button type="button">Opener</button>
        <WaitingRecordingDialog question={question} recording={recording} />
      </>,
    );
    screen.getByRole("button", { name: "Opener" }).focus();
    let asked!: Promise<WaitChoice>;
    act(() => void (asked = askWhileRecordingWaits(question, recording)));
    await screen.findByRole("dialog", { name: "The recording is waiting for room on the disk" });

    act(() => recording.roomAgain());
    await expect(asked).resolves.toBe("room");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByText(/what the memory holds is lost/)).toBeNull();
    // The focus goes back once the dialog's focus trap has let go, a task after it closed.
    await waitFor(() => expect(screen.getByRole("button", { name: "Opener" })).toHaveFocus());
    // Asked while nothing waits, it does not open at all.
    await expect(askWhileRecordingWaits(question, recording)).resolves.toBe("room");
    expect(question.isOpen()).toBe(false);
  });

  it("speaks Spanish", async () => {
    setLocale("es-ES");
    const question = createWaitQuestion();
    render(<WaitingRecordingDialog question={question} recording={stoppedRecording} />);
    act(() => void question.ask());
    await screen.findByRole("dialog", { name: "La grabación espera espacio en el disco" });
    expect(screen.getByRole("button", { name: "Esperar y salir" })).toHaveFocus();
    expect(screen.getByRole("button", { name: "Salir ahora" })).toBeInTheDocument();
  });
});
