import { Provider as TooltipProvider } from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LEAVE_FALLBACK_MS } from "../components/useCrossFade";
import { FileDraggingContext } from "../components/useFileDrop";
import { setLocale } from "../i18n";
import { HomeScreen } from "./HomeScreen";
import { getPanel, setPanel, setRecordingActive, type InputPanel } from "../queue/inputPanel";

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const session = { browse: vi.fn(() => Promise.resolve(true)), collectingFolder: false };
vi.mock("../queue/SessionProvider", () => ({ useSession: () => session }));
vi.mock("../queue/useLinkSession", () => ({ useLinkSession: () => ({ switchToLinkTab: async () => {} }) }));
vi.mock("../queue/LinkPanel", () => ({ LinkPanel: () => null }));
vi.mock("./RecordPanel", () => ({ RecordPanel: () => null }));

const prefs = {
  modelOptions: { lang: "es-US" } as { lang: string },
  setModelOptions: vi.fn(),
  diarizeEnabled: false,
  setDiarizeEnabled: vi.fn(),
};
vi.mock("../settings", () => ({ usePreferences: () => prefs }));

function renderHome({ dragging = false } = {}) {
  return render(
    <TooltipProvider>
      <FileDraggingContext.Provider value={dragging}>
        <HomeScreen />
      </FileDraggingContext.Provider>
    </TooltipProvider>,
  );
}

const dropZone = () => screen.getByRole("button", { name: /Drop audio, video or a folder here/ });

// jsdom plays no animation: the panels swap when the cross-fade's fallback timer fires, on a clock
// the test holds and steps.
const holdCrossFadeClock = () => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
const passCrossFade = () => act(() => vi.advanceTimersByTime(LEAVE_FALLBACK_MS));
const switchButton = (name: string) => screen.getByRole("button", { name });

beforeEach(() => {
  setLocale("en-US");
  act(() => {
    setRecordingActive(false);
    setPanel("none");
  });
  session.browse.mockClear();
  session.collectingFolder = false;
  prefs.modelOptions = { lang: "es-US" };
  prefs.diarizeEnabled = false;
  prefs.setModelOptions.mockClear();
  prefs.setDiarizeEnabled.mockClear();
});
afterEach(() => vi.useRealTimers());

describe("HomeScreen", () => {
  it("shows the tagline in every display language", () => {
    setLocale("es-ES");
    renderHome();
    expect(screen.getByText("Escucha. Entiende. Resume.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Archivo" })).toHaveAttribute("aria-pressed", "true");
  });

  it.each<[string, boolean, InputPanel]>([
    ["Record", false, "record"],
    ["From link", false, "link"],
    ["From link", true, "record"],
    ["File", true, "record"],
  ])("a click on %s while recording is %s leaves the panel %s", async (name, recording, expected) => {
    renderHome();
    act(() => {
      if (recording) setPanel("record");
      setRecordingActive(recording);
    });
    await userEvent.click(switchButton(name));
    expect(getPanel()).toBe(expected);
    expect(switchButton(name)).toHaveAttribute("aria-pressed", String(expected === { File: "none", Record: "record", "From link": "link" }[name]));
  });

  it("keeps the record panel while a recording runs, whatever asks for the drop zone, and shows the drop zone after it", () => {
    holdCrossFadeClock();
    renderHome();
    act(() => {
      setPanel("record");
      setRecordingActive(true);
    });
    passCrossFade();
    expect(screen.queryByRole("button", { name: /Drop audio/ })).toBeNull();
    // "New transcription" and a drop both ask for the drop zone while the recording goes on.
    act(() => setPanel("none"));
    expect(getPanel()).toBe("record");
    expect(switchButton("Record")).toHaveAttribute("aria-pressed", "true");
    passCrossFade();
    expect(screen.queryByRole("button", { name: /Drop audio/ })).toBeNull();
    act(() => setRecordingActive(false));
    expect(getPanel()).toBe("none");
    passCrossFade();
    expect(dropZone()).toBeInTheDocument();
  });

  it("puts the drop zone away while another panel is shown", () => {
    holdCrossFadeClock();
    renderHome();
    // Plain clicks: user-event waits on timers of its own, which the held clock would hold too.
    fireEvent.click(switchButton("Record"));
    passCrossFade();
    expect(screen.queryByRole("button", { name: /Drop audio/ })).toBeNull();
    fireEvent.click(switchButton("File"));
    passCrossFade();
    expect(dropZone()).toBeInTheDocument();
  });

  it.each([
    [{ dragging: false, collecting: false }, { dragged: false, busy: "false" }],
    [{ dragging: true, collecting: false }, { dragged: true, busy: "false" }],
    [{ dragging: false, collecting: true }, { dragged: false, busy: "true" }],
  ])("drop zone with %j", ({ dragging, collecting }, { dragged, busy }) => {
    session.collectingFolder = collecting;
    renderHome({ dragging });
    expect(dropZone()).toHaveAttribute("aria-busy", busy);
    expect(dropZone().hasAttribute("data-dragging")).toBe(dragged);
  });

  it("browses for files on a click of the drop zone", async () => {
    renderHome();
    await userEvent.click(dropZone());
    expect(session.browse).toHaveBeenCalledOnce();
  });

  it("stores the opposite speaker recognition on a click anywhere on the pill", async () => {
    prefs.diarizeEnabled = true;
    renderHome();
    const pill = screen.getByRole("button", { name: "Recognize speakers" });
    expect(pill).toHaveAttribute("aria-pressed", "true");
    await userEvent.click(pill);
    expect(prefs.setDiarizeEnabled).toHaveBeenCalledWith(false);
  });

  it("shows an unknown stored language as the first one and replaces only the language when choosing", async () => {
    prefs.modelOptions = { lang: "fr-FR", other: 1 } as { lang: string };
    renderHome();
    const trigger = screen.getByRole("button", { name: "Language, Latin American Spanish" });
    expect(trigger).toHaveTextContent("Latin American Spanish");
    expect(prefs.setModelOptions).not.toHaveBeenCalled();
    await userEvent.click(trigger);
    expect(screen.getByRole("option", { name: /Latin American Spanish/ })).toHaveAttribute("aria-selected", "true");
    await userEvent.keyboard("european{Enter}");
    const update = prefs.setModelOptions.mock.calls[0][0] as (stored: object) => object;
    expect(update({ lang: "fr-FR", other: 1 })).toEqual({ lang: "es-ES", other: 1 });
  });
});
