// Files dragged onto the window through the shell's drag events: the frame's drop handling.
import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { getPanel, setPanel } from "../../queue/inputPanel";
import { setLocale } from "../../i18n";
import { FrameSessionContext, IDLE_SESSION, type FrameSession } from "../../queue/frameSession";
import { MainFrame } from "./MainFrame";
import { SHELL_DRAG_DROP, SHELL_DRAG_ENTER, SHELL_DRAG_LEAVE } from "../../components/fileDrag";

const handlers = new Map<string, (event: { payload: unknown }) => void>();
vi.mock("../../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell")>()),
  listen: (event: string, handler: (event: { payload: unknown }) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  },
}));
vi.mock("../../shell/frameServices", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell/frameServices")>()),
  isCrashedRecently: vi.fn(() => Promise.resolve(false)),
  onCloseRequested: vi.fn(() => () => {}),
}));
vi.mock("../../settings", () => ({ usePreferences: () => ({ closeToTray: false }) }));
vi.mock("../../transcript/TranscriptPage", () => ({ TranscriptPage: () => <section aria-label="Transcript page" /> }));
// The recents sidebar reads the transcription session; it has its own tests.
vi.mock("../../transcript/RecentsSidebar", () => ({ RecentsSidebar: () => <nav aria-label="Recents" /> }));
vi.mock("../../home/HomeScreen", async () => {
  const { useFileDragging } = await import("../../components/useFileDrop");
  return { HomeScreen: () => <p>{useFileDragging() ? "dragging" : "still"}</p> };
});

const shellEvent = (name: string, payload: unknown = null) => act(() => handlers.get(name)?.({ payload }));

function renderFrame(session: Partial<FrameSession>) {
  render(
    <FrameSessionContext.Provider value={{ ...IDLE_SESSION, ...session }}>
      <MainFrame />
    </FrameSessionContext.Provider>,
  );
}

beforeEach(() => {
  handlers.clear();
  setLocale("en-US");
  act(() => setPanel("link"));
});

describe("files dropped on the window", () => {
  it("follow the shell's drag into the home screen and queue the dropped paths on the drop zone", () => {
    const onFilesDropped = vi.fn();
    renderFrame({ onFilesDropped });
    shellEvent(SHELL_DRAG_ENTER, { paths: ["/m/a.mp3"], position: { x: 1, y: 1 } });
    expect(screen.getByText("dragging")).toBeInTheDocument();
    shellEvent(SHELL_DRAG_LEAVE);
    expect(screen.getByText("still")).toBeInTheDocument();
    shellEvent(SHELL_DRAG_ENTER, { paths: ["/m/a.mp3"], position: { x: 1, y: 1 } });
    shellEvent(SHELL_DRAG_DROP, { paths: ["/m/a.mp3", "/m/folder"], position: { x: 1, y: 1 } });
    expect(screen.getByText("still")).toBeInTheDocument();
    expect(onFilesDropped).toHaveBeenCalledWith(["/m/a.mp3", "/m/folder"]);
    expect(getPanel()).toBe("none");
  });

  it.each([[{ paths: [], position: { x: 0, y: 0 } }], [null]])("a drop of %j only ends the drag", (payload) => {
    const onFilesDropped = vi.fn();
    renderFrame({ onFilesDropped });
    shellEvent(SHELL_DRAG_ENTER, { paths: [], position: { x: 0, y: 0 } });
    shellEvent(SHELL_DRAG_DROP, payload);
    expect(screen.getByText("still")).toBeInTheDocument();
    expect(onFilesDropped).not.toHaveBeenCalled();
    expect(getPanel()).toBe("link");
  });

  it("queues a drop while the queue is busy too", () => {
    const onFilesDropped = vi.fn();
    renderFrame({ mode: "working", jobs: [{ id: "j1", status: "queued" } as FrameSession["jobs"][number]], onFilesDropped });
    shellEvent(SHELL_DRAG_DROP, { paths: ["/m/b.wav"], position: { x: 0, y: 0 } });
    expect(onFilesDropped).toHaveBeenCalledWith(["/m/b.wav"]);
    expect(getPanel()).toBe("none");
  });
});
