import { act, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFrameSession } from "./frameSession";
import { LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import { ConfigStore, setConfigStoreForTests } from "../settings/configStore";
import { BatchBar } from "./BatchBar";
import { CloudConsentProvider } from "./CloudConsentProvider";
import { SessionProvider, useSession } from "./SessionProvider";

const backend = vi.hoisted(() => ({
  transcribe: vi.fn(),
  globFiles: vi.fn(),
}));

vi.mock("../shell/queueServices", () => ({
  transcribe: backend.transcribe,
  abortTranscribe: vi.fn(() => Promise.resolve()),
  globFiles: backend.globFiles,
  listenTranscribeEvents: vi.fn(() => () => {}),
  pickMediaPaths: vi.fn(async () => null),
  openFilesDialog: vi.fn(async () => null),
}));
// The end of a run and analytics, with the shell's side replaced by recorders.
const endOfRun = vi.hoisted(() => ({ told: [] as string[], events: [] as Array<[string, Record<string, unknown>]> }));
vi.mock("./shellEndOfBatch", async () => ({
  shellEndOfBatchServices: {
    setting: (await import("../settings/typedSetting")).readSetting,
    notificationPermitted: async () => true,
    requestNotificationPermission: async () => "granted",
    notify: async ({ title, body }: { title: string; body: string }) => endOfRun.told.push(`notice ${title}: ${body}`),
    playSuccessSound: async () => endOfRun.told.push("sound"),
    focusMainWindow: async () => endOfRun.told.push("focus"),
    log: () => {},
  },
  shellAnalyticsServices: {
    readEnabled: async () => undefined,
    send: async (name: string, props: Record<string, unknown>) => endOfRun.events.push([name, props]),
    debug: () => {},
  },
  localMediaDuration: async () => 12.4,
}));
vi.mock("../shell/fileServices", () => ({
  baseName: async (path: string) => path.split("/").pop(),
  openPath: async () => {},
  saveFileDialog: async () => null,
}));
vi.mock("../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell")>()),
  keepAwakeStart: vi.fn(() => Promise.resolve(null)),
  keepAwakeStop: vi.fn(() => Promise.resolve(null)),
}));
vi.mock("../projects/projectStore", () => ({
  projectStore: { createProject: vi.fn(async () => null), renameProject: vi.fn(), updateProjectSegments: vi.fn() },
  notifyTranscriptsChanged: vi.fn(),
}));

/** What the frame sees of the session, as a list. */
function FrameProbe() {
  const session = useFrameSession();
  return (
    <ul aria-label={`jobs ${session.mode}`}>
      {session.jobs.map((job) => <li key={job.id}>{`${job.id} ${job.status}`}</li>)}
    </ul>
  );
}

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  setConfigStoreForTests(new ConfigStore(null));
  endOfRun.told = [];
  endOfRun.events = [];
});
afterEach(() => vi.clearAllMocks());

let dropped!: (paths: string[]) => void;
function Dropper() {
  dropped = useFrameSession().onFilesDropped;
  return null;
}

function renderWithConsent() {
  render(
    <CloudConsentProvider>
      <SessionProvider>
        <FrameProbe />
        <Dropper />
      </SessionProvider>
    </CloudConsentProvider>,
  );
}

describe("SessionProvider", () => {
  it("useSession outside the provider says where it belongs", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useSession())).toThrow("useSession must be used inside <SessionProvider>");
  });

  it("files dropped on the frame are asked for, transcribed and shown as the frame's jobs", async () => {
    let answer!: (value: { segments: unknown[] }) => void;
    backend.transcribe.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    backend.globFiles.mockResolvedValue(["/rec/b.wav"]);
    const askConsent = vi.fn(async () => true);
    let dropped!: (paths: string[]) => void;
    function Dropper() {
      dropped = useFrameSession().onFilesDropped;
      return null;
    }
    render(
      <SessionProvider askConsent={askConsent}>
        <FrameProbe />
        <Dropper />
      </SessionProvider>,
    );
    expect(screen.getByRole("list", { name: "jobs idle" })).toBeEmptyDOMElement();
    act(() => dropped(["/m/a.mp3", "/rec"]));
    expect(await screen.findByText("job-1 running")).toBeInTheDocument();
    expect(screen.getByText("job-2 queued")).toBeInTheDocument();
    expect(askConsent).toHaveBeenCalledTimes(1);
    expect(askConsent).toHaveBeenCalledWith(2);
    expect(backend.transcribe).toHaveBeenCalledWith({ path: "/m/a.mp3", lang: "es-US", diarize: false });
    await act(async () => answer({ segments: [] }));
    expect(await screen.findByText("job-2 running")).toBeInTheDocument();
    await act(async () => answer({ segments: [] }));
    expect(await screen.findByText("job-2 done")).toBeInTheDocument();
    expect(screen.getByRole("list", { name: "jobs done" })).toBeInTheDocument();
  });

  it("cancelling the consent dialog uploads nothing and cancels the run's jobs", async () => {
    renderWithConsent();
    act(() => dropped(["/m/a.mp3", "/m/b.wav"]));
    await screen.findByRole("dialog", { name: "These 2 files will be sent to the cloud" });
    expect(screen.getByText("job-1 queued")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByText("job-1 cancelled")).toBeInTheDocument();
    expect(screen.getByText("job-2 cancelled")).toBeInTheDocument();
    expect(backend.transcribe).not.toHaveBeenCalled();
    expect(endOfRun.events).toEqual([]);
    expect(endOfRun.told).toEqual([]);
  });

  it("an accepted single file is transcribed, announced by sound and focus, and reported to analytics", async () => {
    backend.transcribe.mockResolvedValue({ segments: [{ start: 0, end: 100, text: "hola", speaker: 0 }] });
    renderWithConsent();
    act(() => dropped(["/m/hearing.MP3"]));
    await userEvent.click(await screen.findByRole("button", { name: "Send and transcribe" }));
    expect(await screen.findByText("job-1 done")).toBeInTheDocument();
    expect(backend.transcribe).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(endOfRun.told).toEqual(["sound", "focus"]));
    await vi.waitFor(() =>
      expect(endOfRun.events).toEqual(
        expect.arrayContaining([
          ["transcribe_started", { source: "main", file_ext: "MP3", audio_duration_seconds: 12 }],
          ["transcribe_succeeded", { source: "main", duration_seconds: expect.any(Number), segments_count: 1 }],
        ]),
      ),
    );
  });

  it("a batch ends with a notice of the files transcribed", async () => {
    backend.transcribe.mockResolvedValue({ segments: [] });
    renderWithConsent();
    act(() => dropped(["/m/a.mp3", "/m/b.mp3", "/m/c.mp3"]));
    await userEvent.click(await screen.findByRole("button", { name: "Send and transcribe" }));
    expect(await screen.findByText("job-3 done")).toBeInTheDocument();
    // The notice is not awaited: it may arrive after the sound and the focus.
    await vi.waitFor(() => expect([...endOfRun.told].sort()).toEqual(["focus", "notice Batch finished: 3 files transcribed", "sound"]));
  });

  it("after New, the batch bar no longer sums up the previous batch", async () => {
    backend.transcribe.mockResolvedValue({ segments: [] });
    let session!: ReturnType<typeof useSession>;
    function SessionProbe() {
      session = useSession();
      return null;
    }
    render(
      <SessionProvider askConsent={async () => true}>
        <FrameProbe />
        <Dropper />
        <SessionProbe />
        <BatchBar />
      </SessionProvider>,
    );
    act(() => dropped(["/m/a.mp3", "/m/b.mp3"]));
    expect(await screen.findByRole("region", { name: /^Batch finished · 2 files in / })).toHaveTextContent("2 files transcribed");

    act(() => session.startNew());
    expect(screen.queryByRole("region")).not.toBeInTheDocument();
    act(() => dropped(["/m/c.mp3"]));
    expect(await screen.findByText("job-3 done")).toBeInTheDocument();
    expect(screen.queryByRole("region")).not.toBeInTheDocument();
  });
});
