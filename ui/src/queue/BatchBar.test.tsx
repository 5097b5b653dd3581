import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import { BatchBar } from "./BatchBar";
import type { BatchProgressState, BatchSummary } from "./queueState";

const shell = vi.hoisted(() => ({ invoke: vi.fn(async (_cmd: string, _args?: unknown) => null) }));
vi.mock("../shell", () => ({ invoke: shell.invoke }));

const queue = vi.hoisted(() => ({
  batch: null as BatchProgressState | null,
  batchSummary: null as BatchSummary | null,
  dismissBatchSummary: vi.fn(),
}));
vi.mock("./SessionProvider", () => ({ useSession: () => ({ queue }) }));

const summary: BatchSummary = {
  total: 3,
  seconds: 130,
  exported: 1,
  skipped: 1,
  fallback: 0,
  failed: 0,
  folder: "/exports",
  exceptions: [{ name: "File-b", detail: "already had b.vtt" }],
  transcribed: 2,
};

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  queue.batch = null;
  queue.batchSummary = null;
});

describe("the batch bar", () => {
  it("shows the run's progress and, once the pace is known, the time left", () => {
    queue.batch = { total: 3, done: 1, startedAt: 0, secondsPerFile: 90 };
    render(<BatchBar />);
    expect(screen.getByRole("progressbar", { name: "Batch" })).toHaveAttribute("aria-valuetext", "1 of 3");
    expect(screen.getByText("1 of 3 · about 3 min left")).toBeInTheDocument();
  });

  it("sums a finished run up with its exceptions, its folder and a dismiss button", async () => {
    const user = userEvent.setup();
    queue.batchSummary = summary;
    render(<BatchBar />);
    const bar = screen.getByRole("region", { name: "Batch finished · 3 files in 2 min" });
    expect(bar).toHaveTextContent("1 exported, 1 skipped · Show details");
    await user.click(screen.getByRole("button", { name: "Show details" }));
    expect(screen.getByRole("listitem")).toHaveTextContent("File-b · already had b.vtt");
    await user.click(screen.getByRole("button", { name: "Open folder" }));
    expect(shell.invoke).toHaveBeenCalledWith("open_path", { path: "/exports" });
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(queue.dismissBatchSummary).toHaveBeenCalledTimes(1);
  });

  it("counts transcribed files when nothing was exported automatically, and shows nothing after", () => {
    queue.batchSummary = { ...summary, exported: 0, skipped: 0, exceptions: [], folder: null };
    const view = render(<BatchBar />);
    expect(screen.getByRole("region")).toHaveTextContent("2 files transcribed");
    expect(screen.queryByRole("button", { name: "Open folder" })).not.toBeInTheDocument();
    queue.batchSummary = null;
    view.rerender(<BatchBar />);
    expect(view.container).toBeEmptyDOMElement();
  });
});
