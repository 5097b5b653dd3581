import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { Segment } from "../projects/projectFormat";
import { LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import type { TranscriptionJob } from "../queue/queueState";
import { ConfigStore, setConfigStoreForTests } from "../settings/configStore";
import { PLAYER_SEEK_EVENT, PLAYER_TOGGLE_EVENT, sendPlayerTime } from "../components/playerEvents";
import { TranscriptView, type TranscriptViewProps } from "./TranscriptView";
import { usePlaybackSpaceKey } from "./usePlaybackSpaceKey";

const queue = vi.hoisted(() => ({
  updateSegmentText: vi.fn(),
  setSegmentSpeaker: vi.fn(),
  setSpeakerName: vi.fn(),
  renameJob: vi.fn(async (_id: string, _name: string) => true),
  previewJobName: vi.fn(),
  transcribeJob: vi.fn(),
}));
vi.mock("../queue/SessionProvider", () => ({ useSession: () => ({ queue }) }));
vi.mock("../queue/TranscriptionOptionsRow", () => ({ TranscriptionOptionsRow: () => null }));

const segment = (start: number, text: string, speaker?: number): Segment =>
  speaker === undefined ? { start, stop: start + 90, text } : { start, stop: start + 90, text, speaker };

function job(segments: Segment[], patch: Partial<TranscriptionJob> = {}): TranscriptionJob {
  return { id: "job-1", projectKey: "job-1", name: "Hearing", path: "/media/hearing.wav", source: "file", status: "done", progress: 100, segments, ...patch };
}

function renderView(props: Partial<TranscriptViewProps> & { job: TranscriptionJob }) {
  const all: TranscriptViewProps = { query: "", textSize: "md", showTimestamps: true, showSpeakers: true, ...props };
  const view = render(<TranscriptView {...all} />);
  return { ...view, rerenderWith: (patch: Partial<TranscriptViewProps>) => view.rerender(<TranscriptView {...all} {...patch} />) };
}

const editor = () => screen.getByRole("textbox", { name: "Edit line" });

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  setConfigStoreForTests(new ConfigStore(null));
  // The list measures its scrolling area; jsdom lays nothing out.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(1000);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
});
afterEach(() => vi.clearAllMocks());

describe("correcting lines", () => {
  const lines = [segment(0, "alpha one"), segment(100, "beta two"), segment(200, "alpha three"), segment(300, "gamma four")];

  it("saves an edit under a search filter at the line's position in the full list", async () => {
    const user = userEvent.setup();
    renderView({ job: job(lines), query: "alpha" });
    expect(screen.queryByText("beta two")).toBeNull();
    await user.click(screen.getByText("three"));
    await user.clear(editor());
    await user.type(editor(), "alpha 3{Enter}");
    expect(queue.updateSegmentText).toHaveBeenCalledExactlyOnceWith("job-1", 2, "alpha 3");
  });

  it.each([
    { name: "Tab moves to the next matching line, skipping hidden ones", query: "alpha", start: "one", keys: "{Tab}", editorText: "alpha three" },
    { name: "Shift+Tab moves back", query: "", start: "two", keys: "{Shift>}{Tab}{/Shift}", editorText: "alpha one" },
    { name: "arrow down at the very end moves on", query: "", start: "two", keys: "{End}{ArrowDown}", editorText: "alpha three" },
    { name: "arrow up at the very start moves back", query: "", start: "two", keys: "{Home}{ArrowUp}", editorText: "alpha one" },
    { name: "Enter on the last line ends editing", query: "", start: "four", keys: "{Enter}", editorText: null },
  ])("$name", async ({ query, start, keys, editorText }) => {
    const user = userEvent.setup();
    renderView({ job: job(lines), query });
    await user.click(screen.getByText(new RegExp(start)));
    await user.keyboard(keys);
    if (editorText === null) expect(screen.queryByRole("textbox", { name: "Edit line" })).toBeNull();
    else expect(editor()).toHaveValue(editorText);
    expect(queue.updateSegmentText).not.toHaveBeenCalled();
  });

  it("never saves an erased line, and Tab still moves on", async () => {
    const user = userEvent.setup();
    renderView({ job: job(lines) });
    await user.click(screen.getByText("alpha one"));
    await user.clear(editor());
    await user.keyboard("{Tab}");
    expect(editor()).toHaveValue("beta two");
    expect(queue.updateSegmentText).not.toHaveBeenCalled();
  });

  it("Escape abandons the typed text; losing the focus saves it once", async () => {
    const user = userEvent.setup();
    renderView({ job: job(lines) });
    await user.click(screen.getByText("beta two"));
    await user.type(editor(), " changed{Escape}");
    expect(queue.updateSegmentText).not.toHaveBeenCalled();
    await user.click(screen.getByText("beta two"));
    await user.type(editor(), " again");
    await user.click(screen.getByRole("heading", { name: "Hearing" }));
    expect(queue.updateSegmentText).toHaveBeenCalledExactlyOnceWith("job-1", 1, "beta two again");
  });

  it("editing ends for good when the job starts running again", async () => {
    const user = userEvent.setup();
    const { rerenderWith } = renderView({ job: job(lines) });
    await user.click(screen.getByText("beta two"));
    rerenderWith({ job: job(lines, { status: "running" }) });
    expect(screen.queryByRole("textbox", { name: "Edit line" })).toBeNull();
    rerenderWith({ job: job(lines) });
    expect(screen.queryByRole("textbox", { name: "Edit line" })).toBeNull();
  });

  it("Enter on a focused line opens the editor with the caret at the end", async () => {
    const user = userEvent.setup();
    renderView({ job: job(lines) });
    screen.getByText("gamma four").focus();
    await user.keyboard("{Enter}");
    expect(editor()).toHaveValue("gamma four");
    expect((editor() as HTMLTextAreaElement).selectionStart).toBe("gamma four".length);
  });

  it("a running job's lines cannot be edited, but their play buttons still seek", async () => {
    const user = userEvent.setup();
    const seeks: number[] = [];
    const onSeek = (event: Event) => seeks.push((event as CustomEvent<{ seconds: number }>).detail.seconds);
    window.addEventListener(PLAYER_SEEK_EVENT, onSeek);
    renderView({ job: job([segment(373245, "late line")], { status: "running" }) });
    await user.click(screen.getByText("late line"));
    expect(screen.queryByRole("textbox", { name: "Edit line" })).toBeNull();
    const play = screen.getByRole("button", { name: "Play from 01:02:12" });
    expect(play).toHaveTextContent("01:02:12");
    await user.click(play);
    window.removeEventListener(PLAYER_SEEK_EVENT, onSeek);
    expect(seeks).toEqual([3732.45]);
  });

  it("marks every occurrence of the query literally, and says so when nothing matches", () => {
    const { rerenderWith } = renderView({ job: job([segment(0, "A.b and a.B but not axb")]), query: "a.b" });
    expect(screen.getAllByText(/^a\.b$/i).map((mark) => mark.tagName)).toEqual(["MARK", "MARK"]);
    rerenderWith({ query: "zzz" });
    expect(screen.getByText("No matching lines.")).toBeInTheDocument();
  });
});

describe("speakers", () => {
  it("names a speaker from its chip; every line of that speaker is named by number", async () => {
    const user = userEvent.setup();
    renderView({ job: job([segment(0, "first", 0), segment(100, "second", 1), segment(200, "third", 0)]) });
    await user.click(screen.getAllByRole("button", { name: "Speaker 1" })[0]);
    const field = screen.getByRole("textbox", { name: "Rename speaker" });
    expect(field).toHaveFocus();
    expect(field).toHaveAttribute("placeholder", "Speaker 1");
    await user.type(field, "Judge Ortiz{Enter}");
    expect(queue.setSpeakerName).toHaveBeenCalledExactlyOnceWith("job-1", 0, "Judge Ortiz");
    expect(screen.queryByRole("textbox", { name: "Rename speaker" })).toBeNull();
  });

  it("shows the given names and cuts a long name to 64 characters", async () => {
    const user = userEvent.setup();
    renderView({ job: job([segment(0, "first", 0), segment(100, "second", 1)], { speakerNames: { "1": "Clerk" } }) });
    await user.click(screen.getByRole("button", { name: "Clerk" }));
    const field = screen.getByRole("textbox", { name: "Rename speaker" });
    expect(field).toHaveValue("Clerk");
    await user.clear(field);
    await user.click(field);
    await user.paste("x".repeat(80));
    await user.keyboard("{Enter}");
    expect(queue.setSpeakerName).toHaveBeenCalledExactlyOnceWith("job-1", 1, "x".repeat(64));
  });

  it("Escape in the name field closes without saving; clicking outside saves", async () => {
    const user = userEvent.setup();
    renderView({ job: job([segment(0, "first", 0)]) });
    await user.click(screen.getByRole("button", { name: "Speaker 1" }));
    await user.type(screen.getByRole("textbox", { name: "Rename speaker" }), "Nobody{Escape}");
    expect(screen.queryByRole("textbox", { name: "Rename speaker" })).toBeNull();
    expect(queue.setSpeakerName).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "Speaker 1" }));
    await user.type(screen.getByRole("textbox", { name: "Rename speaker" }), "Witness");
    await user.click(screen.getByText("first"));
    expect(queue.setSpeakerName).toHaveBeenCalledExactlyOnceWith("job-1", 0, "Witness");
  });

  it("\u201cNew speaker\u201d assigns the number above the highest speaker", async () => {
    const user = userEvent.setup();
    renderView({ job: job([segment(0, "first", 0), segment(100, "second", 3), segment(200, "third")]) });
    await user.click(screen.getByRole("button", { name: "Assign speaker" }));
    const chips = screen.getByRole("group", { name: "This line" });
    expect(within(chips).getAllByRole("button").map((chip) => chip.textContent)).toEqual(["Speaker 1", "Speaker 4", "+ New speaker"]);
    await user.click(within(chips).getByRole("button", { name: /New speaker/ }));
    expect(queue.setSegmentSpeaker).toHaveBeenCalledExactlyOnceWith("job-1", 2, 4);
    expect(queue.setSpeakerName).not.toHaveBeenCalled();
  });

  it("choosing another speaker saves the typed name first, then reassigns the line", async () => {
    const user = userEvent.setup();
    renderView({ job: job([segment(0, "first", 0), segment(100, "second", 1)]) });
    await user.click(screen.getByRole("button", { name: "Speaker 2" }));
    await user.type(screen.getByRole("textbox", { name: "Rename speaker" }), "Counsel");
    const chips = screen.getByRole("group", { name: "This line" });
    expect(within(chips).getByRole("button", { name: "Speaker 2" })).toHaveAttribute("aria-pressed", "true");
    await user.click(within(chips).getByRole("button", { name: "Speaker 1" }));
    expect(queue.setSpeakerName).toHaveBeenCalledExactlyOnceWith("job-1", 1, "Counsel");
    expect(queue.setSegmentSpeaker).toHaveBeenCalledExactlyOnceWith("job-1", 1, 0);
  });

  it("keeps a long name whole for its tooltip and for assistive technology, wherever its chip is cut short", async () => {
    const user = userEvent.setup();
    const long = "Ms. Maria Fernanda Ortiz-Villanueva, counsel for the defence";
    const lines = [segment(0, "first", 0), segment(100, "second", 1)];
    const { unmount } = renderView({ job: job(lines, { speakerNames: { "0": long } }) });
    const chip = screen.getByRole("button", { name: long });
    expect(chip).toHaveAttribute("title", `${long}\nRename speaker`);
    expect(chip).toHaveAttribute("aria-description", "Rename speaker");
    await user.click(chip);
    const choice = within(screen.getByRole("group", { name: "This line" })).getByRole("button", { name: long });
    expect(choice).toHaveAttribute("title", long);
    unmount();

    // A running job's lines show the name as plain text.
    renderView({ job: job(lines, { status: "running", speakerNames: { "0": long } }) });
    expect(screen.getByTitle(long)).toHaveTextContent(long);
  });

  it("a transcript without speakers shows no speaker buttons; a finished one with speakers offers them", () => {
    const { unmount } = renderView({ job: job([segment(0, "first"), segment(100, "second")]) });
    expect(screen.queryByRole("button", { name: "Assign speaker" })).toBeNull();
    unmount();
    renderView({ job: job([segment(0, "first", 0), segment(100, "second")], { status: "running" }) });
    expect(screen.queryByRole("button", { name: "Assign speaker" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Speaker 1" })).toBeNull();
    expect(screen.getByText("Speaker 1")).toBeInTheDocument();
  });
});

describe("following the playback", () => {
  const lines = Array.from({ length: 6 }, (_, at) => segment(at * 100, `line ${at + 1}`));
  const row = (text: string) => screen.getByText(text).closest('[role="listitem"]');
  const scrollArea = () => screen.getByRole("heading", { name: "Hearing" }).closest(".transcript-scroll")!;

  it("highlights the line being played and none in a gap", () => {
    renderView({ job: job(lines) });
    act(() => sendPlayerTime({ seconds: 2.5, playing: true }));
    expect(row("line 3")).toHaveAttribute("aria-current", "time");
    act(() => sendPlayerTime({ seconds: 2.95, playing: true }));
    expect(screen.getAllByRole("listitem").filter((item) => item.hasAttribute("aria-current"))).toEqual([]);
  });

  it("offers \u201cJump to playing\u201d after a manual scroll while playing, for 3 seconds or until clicked", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      renderView({ job: job(lines) });
      act(() => sendPlayerTime({ seconds: 1.2, playing: true }));
      expect(screen.queryByRole("button", { name: "Jump to playing" })).toBeNull();
      fireEvent.wheel(scrollArea());
      const jump = screen.getByRole("button", { name: "Jump to playing" });
      act(() => vi.advanceTimersByTime(2900));
      fireEvent.wheel(scrollArea());
      act(() => vi.advanceTimersByTime(2900));
      expect(jump).toBeInTheDocument();
      act(() => vi.advanceTimersByTime(200));
      expect(screen.queryByRole("button", { name: "Jump to playing" })).toBeNull();

      fireEvent.wheel(scrollArea());
      fireEvent.click(screen.getByRole("button", { name: "Jump to playing" }));
      expect(screen.queryByRole("button", { name: "Jump to playing" })).toBeNull();
      // Following again: scrolling once more offers the button anew; pausing withdraws it.
      fireEvent.wheel(scrollArea());
      expect(screen.getByRole("button", { name: "Jump to playing" })).toBeInTheDocument();
      act(() => sendPlayerTime({ seconds: 1.3, playing: false }));
      expect(screen.queryByRole("button", { name: "Jump to playing" })).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("while the job runs, arriving lines keep the end in view until the user scrolls away", () => {
    const scrolledTo: number[] = [];
    vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockReturnValue(100_000);
    // jsdom does not scroll; the list's requests to are recorded instead.
    const scrollTo = vi.fn((options?: ScrollToOptions | number) => {
      if (typeof options === "object" && options.top !== undefined) scrolledTo.push(options.top);
    });
    Object.defineProperty(HTMLElement.prototype, "scrollTo", { configurable: true, writable: true, value: scrollTo });
    onTestFinished(() => void delete (HTMLElement.prototype as { scrollTo?: unknown }).scrollTo);
    const running = (count: number) => job(Array.from({ length: count }, (_, at) => segment(at * 100, `live ${at + 1}`)), { status: "running" });
    const { rerenderWith } = renderView({ job: running(40) });
    scrolledTo.length = 0;
    rerenderWith({ job: running(41) });
    // The bottom of the area's content, less the 1000 px it shows.
    expect(scrolledTo.at(-1)).toBe(99_000);

    fireEvent.wheel(scrollArea());
    scrolledTo.length = 0;
    rerenderWith({ job: running(42) });
    expect(scrolledTo).toEqual([]);
  });

  it("Space toggles playback, except where it types", async () => {
    const user = userEvent.setup();
    let toggles = 0;
    const onToggle = () => toggles++;
    window.addEventListener(PLAYER_TOGGLE_EVENT, onToggle);
    // The page listens for Space while it shows a job.
    function PageKeys() {
      usePlaybackSpaceKey(true);
      return null;
    }
    render(<PageKeys />);
    renderView({ job: job(lines) });
    screen.getByText("line 2").focus();
    await user.keyboard(" ");
    expect(toggles).toBe(1);
    await user.click(screen.getByText("line 2"));
    await user.keyboard(" ");
    expect(editor()).toHaveValue("line 2 ");
    await user.click(screen.getByRole("heading", { name: "Hearing" }));
    await user.click(screen.getByRole("button", { name: "Hearing" }));
    await user.keyboard(" ");
    expect(screen.getByRole("textbox", { name: "Transcript name" })).toHaveValue("Hearing ");
    window.removeEventListener(PLAYER_TOGGLE_EVENT, onToggle);
    expect(toggles).toBe(1);
  });
});

describe("the title", () => {
  it.each([
    { name: "its own name with added blanks ends editing without a rename", typed: "  Hearing  ", renamed: null, preview: "Hearing" },
    { name: "blanks only restore the name from before", typed: "   ", renamed: null, preview: "Hearing" },
    { name: "another name renames the job", typed: "Hearing 2", renamed: "Hearing 2", preview: "Hearing 2" },
  ])("$name", async ({ typed, renamed, preview }) => {
    const user = userEvent.setup();
    renderView({ job: job([]) });
    await user.click(screen.getByRole("button", { name: "Hearing" }));
    const field = screen.getByRole("textbox", { name: "Transcript name" });
    await user.clear(field);
    await user.type(field, `${typed}{Enter}`);
    if (renamed === null) expect(queue.renameJob).not.toHaveBeenCalled();
    else expect(queue.renameJob).toHaveBeenCalledExactlyOnceWith("job-1", renamed);
    expect(queue.previewJobName).toHaveBeenLastCalledWith("job-1", preview);
    expect(screen.queryByRole("textbox", { name: "Transcript name" })).toBeNull();
  });

  it("a failed rename keeps the field open and focused; Escape then restores the name", async () => {
    const user = userEvent.setup();
    queue.renameJob.mockResolvedValueOnce(false);
    renderView({ job: job([]) });
    await user.click(screen.getByRole("button", { name: "Hearing" }));
    await user.type(screen.getByRole("textbox", { name: "Transcript name" }), " taken{Enter}");
    const field = screen.getByRole("textbox", { name: "Transcript name" });
    expect(field).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(queue.previewJobName).toHaveBeenLastCalledWith("job-1", "Hearing");
    expect(screen.queryByRole("textbox", { name: "Transcript name" })).toBeNull();
  });

  it("cannot be renamed while the job runs", () => {
    renderView({ job: job([], { status: "running" }) });
    expect(screen.getByRole("button", { name: "Hearing" })).toBeDisabled();
  });
});

describe("a saved recording without a transcript", () => {
  it("offers to transcribe it", async () => {
    const user = userEvent.setup();
    renderView({ job: job([], { hydrated: true, savedPath: "/projects/Hearing/transcript.zuvo.json", status: "done" }) });
    expect(screen.getByRole("heading", { name: "Recording ready" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Transcribe" }));
    expect(queue.transcribeJob).toHaveBeenCalledExactlyOnceWith("job-1");
  });
});
