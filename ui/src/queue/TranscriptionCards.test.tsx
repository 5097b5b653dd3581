import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import type { TranscriptionJob } from "./queueState";
import { ProcessingCard, TranscriptionErrorCard } from "./TranscriptionCards";

const clipboard = vi.hoisted(() => ({ write: vi.fn(async (_text: string) => null) }));
vi.mock("../shell/frameServices", () => ({ writeClipboardText: clipboard.write }));

const queue = vi.hoisted(() => ({
  activeId: null as string | null,
  isAborting: false,
  cancelCurrent: vi.fn(),
  retryJob: vi.fn(),
}));
vi.mock("./SessionProvider", () => ({ useSession: () => ({ queue }) }));

const job = (patch: Partial<TranscriptionJob>): TranscriptionJob => ({
  id: "job-1",
  projectKey: "job-1",
  name: "File-vista",
  path: "/media/vista.wav",
  source: "file",
  status: "error",
  progress: 0,
  segments: [],
  ...patch,
});

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  queue.activeId = null;
  queue.isAborting = false;
});
afterEach(() => {
  vi.clearAllMocks();
  vi.useRealTimers();
});

describe("the error card", () => {
  it.each([
    ["cloud_rate_limit", "busy", "The transcription service is temporarily unavailable", "Wait a few minutes, then select Try again."],
    ["cloud_result_expired", "gone", "The transcription service could not process this audio", "Select Try again. If it fails again, check that the file plays correctly."],
    ["invalid_audio", "Invalid data found when processing input", "We couldn't read this audio file", "Try converting the file to MP3 and add it again."],
    ["invalid_audio", "Permission denied", "We couldn't open or save the file", "Free up some space, or copy the file to one of your folders (for example, Documents) and try again."],
  ])("%s with %s reads %s", (errorCode, error, title, tip) => {
    render(<TranscriptionErrorCard job={job({ errorCode, error })} />);
    const card = screen.getByRole("alert");
    expect(within(card).getByRole("heading", { level: 3 })).toHaveTextContent(title);
    expect(within(card).getByText(tip)).toBeInTheDocument();
    expect(within(card).getByRole("heading", { name: "What you can do" })).toBeInTheDocument();
  });

  it("shows and copies the technical details, and forgets that for another failure", async () => {
    const user = userEvent.setup();
    const view = render(<TranscriptionErrorCard job={job({ errorCode: "internal_error", error: " ffmpeg not found \n" })} />);
    expect(within(screen.getByRole("alert")).getByRole("heading", { level: 3 })).toHaveTextContent("We couldn't finish the transcription");
    await user.click(screen.getByRole("button", { name: "Show technical details" }));
    expect(screen.getByText("If you contact support, include this text.")).toBeInTheDocument();
    expect(screen.getByText("[internal_error] ffmpeg not found")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Copy" }));
    expect(clipboard.write).toHaveBeenCalledWith("[internal_error] ffmpeg not found");
    expect(await screen.findByRole("button", { name: "Copied!" })).toBeInTheDocument();

    view.rerender(<TranscriptionErrorCard job={job({ errorCode: "cloud_network", error: "timed out" })} />);
    expect(screen.getByRole("button", { name: "Show technical details" })).toHaveAttribute("aria-expanded", "false");
    await user.click(screen.getByRole("button", { name: "Show technical details" }));
    expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();
  });

  it("offers no details without code or message, and retries only a job with its media", async () => {
    const user = userEvent.setup();
    const view = render(<TranscriptionErrorCard job={job({ path: "" })} />);
    expect(screen.queryByRole("button", { name: "Show technical details" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Try again" })).toBeDisabled();

    view.rerender(<TranscriptionErrorCard job={job({ error: "No such file or directory (os error 2)" })} />);
    expect(within(screen.getByRole("alert")).getByRole("heading", { level: 3 })).toHaveTextContent("We couldn't find the audio file");
    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(queue.retryJob).toHaveBeenCalledWith("job-1");
  });
});

describe("the processing card", () => {
  it("shows a waiting card for a queued job that has not started", () => {
    render(<ProcessingCard job={job({ status: "queued" })} />);
    expect(screen.getByRole("heading", { name: "Waiting" })).toBeInTheDocument();
    expect(screen.getByText("It will be transcribed once the current file is done.")).toBeInTheDocument();
  });

  it.each([
    [false, ["Preparing the transcription", "Preparing and uploading the audio", "Transcribing the hearing — 40%", "Saving the transcript"]],
    [true, ["Preparing the transcription", "Preparing and uploading the audio", "Identifying the participants", "Transcribing the hearing — 40%", "Saving the transcript"]],
  ])("lists the steps (speakers: %s) with the transcribing one current", (diarize, labels) => {
    vi.useFakeTimers({ now: new Date("2026-01-01T10:00:00Z") });
    queue.activeId = "job-1";
    render(<ProcessingCard job={job({ status: "running", stage: "transcribing", progress: 40, diarize, startedAt: Date.now() - 65_000, transcribingSince: Date.now() })} />);
    const steps = within(screen.getByRole("list")).getAllByRole("listitem");
    expect(steps.map((step) => step.textContent)).toEqual(labels);
    expect(steps.filter((step) => step.getAttribute("aria-current") === "step").map((step) => step.textContent)).toEqual(["Transcribing the hearing — 40%"]);
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "40");
    expect(screen.getByText("Elapsed: 1:05")).toBeInTheDocument();
    expect(screen.getByText("Estimating the time left…")).toBeInTheDocument();
  });

  it("counts the elapsed time once a second and shows the estimate once the rate tells", () => {
    vi.useFakeTimers({ now: new Date("2026-01-01T10:00:00Z") });
    queue.activeId = "job-1";
    const start = Date.now();
    const running = { status: "running" as const, stage: "transcribing" as const, startedAt: start - 3_600_000, transcribingSince: start - 100_000 };
    const view = render(<ProcessingCard job={job({ ...running, progress: 50 })} />);
    expect(screen.getByText("Elapsed: 1:00:00")).toBeInTheDocument();
    expect(screen.getByText("About 2 minutes left")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.getByText("Elapsed: 1:00:01")).toBeInTheDocument();
    view.rerender(<ProcessingCard job={job({ ...running, progress: 2 })} />);
    expect(screen.getByText("Estimating the time left…")).toBeInTheDocument();
  });

  it("stops only the job the runner processes, and says so while stopping", async () => {
    const user = userEvent.setup();
    const running = job({ status: "running", stage: "reading_audio" });
    const view = render(<ProcessingCard job={running} />);
    expect(screen.queryByRole("button", { name: "Stop" })).not.toBeInTheDocument();
    queue.activeId = "job-1";
    view.rerender(<ProcessingCard job={{ ...running }} />);
    await user.click(screen.getByRole("button", { name: "Stop" }));
    expect(queue.cancelCurrent).toHaveBeenCalledTimes(1);
    queue.isAborting = true;
    view.rerender(<ProcessingCard job={{ ...running }} />);
    expect(screen.getByRole("button", { name: "Stopping…" })).toBeDisabled();
  });

  it("turns into a compact bar over the live preview once lines arrive", () => {
    queue.activeId = "job-1";
    render(<ProcessingCard job={job({ status: "running", stage: "transcribing", progress: 0.4, segments: [{ start: 0, stop: 100, text: "hola" }] })} />);
    expect(screen.queryByRole("heading", { name: "Processing the hearing" })).not.toBeInTheDocument();
    const bar = screen.getByRole("region", { name: "Transcribing the hearing — 0%" });
    expect(within(bar).getByText("Preview · the transcript is not finished yet")).toBeInTheDocument();
    expect((within(bar).getByRole("progressbar").firstElementChild as HTMLElement).style.width).toBe("2%");
    expect(within(bar).getByRole("button", { name: "Stop" })).toBeEnabled();
  });
});
