import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../../i18n";
import { FrameSessionContext, IDLE_SESSION, type FrameSession } from "../../queue/frameSession";
import { MainFrame } from "./MainFrame";
import { SIDEBAR_COLLAPSED_KEY } from "../../transcript/sidebarState";

vi.mock("../../shell/frameServices", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell/frameServices")>()),
  isCrashedRecently: vi.fn(() => Promise.resolve(false)),
  renameCrashFile: vi.fn(() => Promise.resolve(null)),
  showMessage: vi.fn(() => Promise.resolve(null)),
  showWindow: vi.fn(() => Promise.resolve(null)),
  focusWindow: vi.fn(() => Promise.resolve(null)),
  onCloseRequested: vi.fn(() => () => {}),
}));
vi.mock("../../components/useFileDrop", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../components/useFileDrop")>()),
  useFileDrop: () => false,
}));
// The home screen has its own tests; here it only has to be told apart from the work view.
vi.mock("../../home/HomeScreen", () => ({ HomeScreen: () => <p>Escucha. Entiende. Resume.</p> }));
vi.mock("../../transcript/TranscriptPage", () => ({ TranscriptPage: () => <section aria-label="Transcript page" /> }));
vi.mock("../../settings", () => ({ usePreferences: () => ({ closeToTray: false }) }));
// The recents sidebar reads the transcription session; it has its own tests.
vi.mock("../../transcript/RecentsSidebar", () => ({ RecentsSidebar: () => <nav aria-label="Recents" /> }));

const jobs = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `j${i}`, status: "queued" }));

function renderFrame(session: Partial<FrameSession> = {}) {
  const value = { ...IDLE_SESSION, ...session };
  const view = render(
    <FrameSessionContext.Provider value={value}>
      <MainFrame />
    </FrameSessionContext.Provider>,
  );
  const update = (next: Partial<FrameSession>) =>
    view.rerender(
      <FrameSessionContext.Provider value={{ ...value, ...next }}>
        <MainFrame />
      </FrameSessionContext.Provider>,
    );
  return { update };
}

const recents = () => screen.queryByRole("navigation", { name: "Recents" });

beforeEach(() => {
  localStorage.clear();
  setLocale("en-US");
});

describe("MainFrame", () => {
  it("toggles the sidebar and remembers it", async () => {
    renderFrame();
    expect(recents()).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Toggle recents" }));
    expect(recents()).toBeNull(); // hidden and inert while collapsed
    expect(localStorage.getItem(SIDEBAR_COLLAPSED_KEY)).toBe("collapsed");
    await userEvent.click(screen.getByRole("button", { name: "Toggle recents" }));
    expect(recents()).toBeInTheDocument();
    expect(localStorage.getItem(SIDEBAR_COLLAPSED_KEY)).toBe("expanded");
  });

  it("starts collapsed when storage says so", () => {
    localStorage.setItem(SIDEBAR_COLLAPSED_KEY, "collapsed");
    renderFrame();
    expect(recents()).toBeNull();
  });

  it("flags an available update on the toggle only while the sidebar is collapsed", async () => {
    renderFrame({ updateAvailable: true });
    expect(screen.getByRole("button", { name: "Toggle recents" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Toggle recents" }));
    expect(screen.getByRole("button", { name: "Update available — open recents" })).toBeInTheDocument();
  });

  it("collapses the sidebar once when the queue grows past one job", async () => {
    const { update } = renderFrame({ mode: "working", jobs: jobs(1) });
    update({ mode: "working", jobs: jobs(2) });
    expect(recents()).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Toggle recents" }));
    update({ mode: "working", jobs: jobs(3) });
    expect(recents()).toBeInTheDocument();
  });

  it("leaves a collapsed sidebar collapsed when the queue grows", () => {
    localStorage.setItem(SIDEBAR_COLLAPSED_KEY, "collapsed");
    const { update } = renderFrame({ mode: "working", jobs: jobs(1) });
    update({ mode: "working", jobs: jobs(2) });
    expect(recents()).toBeNull();
  });

  it("lays the main column out in the display language's direction inside a left-to-right row", () => {
    renderFrame();
    const main = screen.getByRole("main");
    expect(main.closest("[dir]")).toHaveAttribute("dir", "ltr");
    act(() => setLocale("es-ES"));
    expect(screen.getByRole("button", { name: "Mostrar u ocultar recientes" })).toBeInTheDocument();
  });
});
