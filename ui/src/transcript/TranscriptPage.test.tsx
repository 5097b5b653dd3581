// The transcript page over a real queue session: the backend's transcribe call and its events are
// driven by the test; the transcript column, the language-model parts and the export dialog are
// replaced by probes that show what the page hands them.
import { Provider as TooltipProvider } from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { Segment } from "../export/types";
import { LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import { SessionProvider, useSession, type SessionValue } from "../queue/SessionProvider";
import type { TranscribeEvent } from "../queue/queueState";
import { PreferencesProvider } from "../settings";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { TranscriptPage } from "./TranscriptPage";
import { PLAYER_TOGGLE_EVENT } from "../components/playerEvents";

const backend = vi.hoisted(() => ({
  calls: [] as Array<{ path: string; finish(segments: unknown[]): void }>,
  emit: (_event: TranscribeEvent) => {},
  aborted: 0,
  exported: [] as string[],
  settingsOpened: [] as Array<string | undefined>,
  showTab: (_jobId: string, _tab: "summary" | "analysis") => {},
}));

vi.mock("../shell/queueServices", () => ({
  transcribe: (request: { path: string }) =>
    new Promise((resolve) => backend.calls.push({ path: request.path, finish: (segments) => resolve({ segments }) })),
  abortTranscribe: async () => {
    backend.aborted++;
    const running = backend.calls.shift();
    running?.finish([]);
  },
  globFiles: async () => [],
  listenTranscribeEvents: (handlers: { progress(v: unknown): void; stage(s: unknown): void }) => {
    backend.emit = (event) => {
      if (event.kind === "progress") handlers.progress(event.value);
      if (event.kind === "stage") handlers.stage(event.stage);
    };
    return () => {};
  },
  pickMediaPaths: async () => null,
  openFilesDialog: async () => null,
}));
vi.mock("../queue/shellEndOfBatch", async () => ({
  shellEndOfBatchServices: {
    setting: (await import("../settings/typedSetting")).readSetting,
    notificationPermitted: async () => false,
    requestNotificationPermission: async () => "denied",
    notify: async () => {},
    playSuccessSound: async () => {},
    focusMainWindow: async () => {},
    log: () => {},
  },
  shellAnalyticsServices: { readEnabled: async () => false, send: async () => {}, debug: () => {} },
  localMediaDuration: async () => null,
}));
vi.mock("../shell/fileServices", () => ({
  baseName: async (path: string) => path.split("/").pop(),
  openPath: async () => {},
  saveFileDialog: async () => null,
}));
vi.mock("../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell")>()),
  keepAwakeStart: async () => null,
  keepAwakeStop: async () => null,
}));
vi.mock("../projects/projectStore", () => ({
  projectStore: { createProject: async () => null, renameProject: async () => null, updateProjectSegments: async () => null },
  notifyTranscriptsChanged: () => {},
}));
vi.mock("../export/autoExport", () => ({
  runAutoExport: async ({ job }: { job: { id: string } }) => {
    backend.exported.push(job.id);
    return { status: "exported", formats: ["vtt"] };
  },
  announceExports: () => {},
}));
vi.mock("../components/settings/openSettings", () => ({ openSettings: (scrollTo?: string) => backend.settingsOpened.push(scrollTo) }));
vi.mock("./TranscriptView", () => ({
  TranscriptView: (props: { job: { name: string }; query: string; textSize: string; showTimestamps: boolean; showSpeakers: boolean }) => (
    <div role="region" aria-label="Transcript column">
      {`${props.job.name} | query "${props.query}" | ${props.textSize} | timestamps ${props.showTimestamps} | speakers ${props.showSpeakers}`}
    </div>
  ),
}));
vi.mock("../ai/transcriptPageAi", () => ({
  AiMenu: () => null,
  SummaryTab: () => <div role="region" aria-label="Summary tab" />,
  AnalysisTab: () => null,
  ParticipantsBanner: () => null,
  useShowTabRequests: (listener: (jobId: string, tab: "summary" | "analysis") => void) => {
    backend.showTab = listener;
  },
}));
vi.mock("../export/ExportDialog", () => ({
  ExportDialog: (props: { open: boolean; source: { name: string; segments: unknown[] }; direction: string }) =>
    props.open ? <div role="dialog" aria-label="Export dialog">{`${props.source.name} ${props.source.segments.length} lines ${props.direction}`}</div> : null,
}));

const lines: Segment[] = [{ start: 0, stop: 150, text: "hola" }];

let session!: SessionValue;
function SessionProbe() {
  session = useSession();
  return <output aria-label="mode">{session.mode}</output>;
}

const preferencesServices = {
  keepAwakeStart: async () => null,
  keepAwakeStop: async () => null,
  readAnalytics: async () => undefined,
  writeAnalytics: async () => {},
};

function renderPage() {
  function Page() {
    const { queue } = useSession();
    return <TranscriptPage jobId={queue.selectedId} />;
  }
  return render(
    <TooltipProvider>
      <PreferencesProvider services={preferencesServices}>
        <SessionProvider askConsent={async () => true}>
          <SessionProbe />
          <Page />
        </SessionProvider>
      </PreferencesProvider>
    </TooltipProvider>,
  );
}

/** Queues media files and waits until the first one is sent. */
async function enqueue(...names: string[]) {
  const before = backend.calls.length;
  await act(async () => {
    session.queue.enqueue(names.map((name) => ({ name, path: `/media/${name}` })));
  });
  await vi.waitFor(() => expect(backend.calls.length).toBeGreaterThan(before));
}

/** Lets the running transcription end with `segments` and waits until the next one starts (when one waits). */
async function finishCurrent(segments: Segment[] = lines) {
  const call = backend.calls.shift()!;
  await act(async () => call.finish(segments));
}

/** Queues a.wav and b.wav and lets both finish with `lines`. */
async function finishTwoJobs() {
  await enqueue("a.wav", "b.wav");
  await finishCurrent();
  await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
  await finishCurrent();
}

const queueList = () => screen.getByRole("complementary");

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  setConfigStoreForTests(new ConfigStore(null));
  backend.calls = [];
  backend.aborted = 0;
  backend.exported = [];
  backend.settingsOpened = [];
});
afterEach(() => vi.clearAllMocks());

describe("the transcript page's header", () => {
  it("with one job shows a single Export button, and neither export nor search works before lines arrive", async () => {
    renderPage();
    await enqueue("vista.wav");
    expect(screen.getByRole("button", { name: "Export" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Search transcript" })).toBeDisabled();
    expect(screen.queryByRole("complementary")).not.toBeInTheDocument();

    await finishCurrent();
    expect(screen.getByRole("button", { name: "Export" })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Search transcript" })).toBeEnabled();
    expect(screen.queryByRole("menuitem")).not.toBeInTheDocument();
  });

  it("with two jobs offers a menu that exports all finished transcripts and opens the auto-export settings", async () => {
    const user = userEvent.setup();
    renderPage();
    await finishTwoJobs();

    await user.click(screen.getByRole("button", { name: "Export" }));
    const exportAll = await screen.findByRole("menuitem", { name: "Export all finished (2)" });
    expect(exportAll).not.toHaveAttribute("aria-disabled");
    expect(screen.getByRole("menuitem", { name: "Export this transcript…" })).not.toHaveAttribute("aria-disabled");
    expect(screen.getByRole("menuitem", { name: /^Auto-export/ })).toHaveTextContent("Auto-export Off");
    await user.click(exportAll);
    await vi.waitFor(() => expect(backend.exported).toEqual(["job-1", "job-2"]));

    act(() => setSetting("transcription.autoExport", { enabled: true, formats: ["normal", "vtt"], destination: "beside", folder: null, replace: false }));
    await user.click(screen.getByRole("button", { name: "Export" }));
    expect(await screen.findByRole("menuitem", { name: "Export all finished (0)" })).toHaveAttribute("aria-disabled", "true");
    const autoExport = screen.getByRole("menuitem", { name: /^Auto-export/ });
    expect(autoExport).toHaveTextContent("Auto-export On · TXT, VTT");
    await user.click(autoExport);
    expect(backend.settingsOpened).toEqual(["auto-export"]);
  });

  it("opens the export dialog with the transcript as content when the job has no summary", async () => {
    const user = userEvent.setup();
    setSetting("transcript.exportOptions", { format: "pdf", content: "both", theme: "light", showTimestamps: false, showSpeakers: true });
    setSetting("transcript.textDirection", "rtl");
    renderPage();
    await enqueue("vista.wav");
    await finishCurrent();

    await user.click(screen.getByRole("button", { name: "Export" }));
    expect(screen.getByRole("dialog", { name: "Export dialog" })).toHaveTextContent("File-vista 1 lines rtl");
    expect(getSetting<{ content: string }>("transcript.exportOptions", { content: "" }).content).toBe("transcript");
  });

  it("New cancels the running batch and empties the queue", async () => {
    const user = userEvent.setup();
    renderPage();
    await enqueue("a.wav", "b.wav", "c.wav");
    await user.click(screen.getByRole("button", { name: "New" }));
    expect(backend.aborted).toBe(1);
    expect(screen.getByLabelText("mode")).toHaveTextContent("idle");
    expect(session.queue.jobs).toEqual([]);
    expect(backend.calls).toEqual([]);
  });

  it("stores every view option at once and hands them to the transcript column", async () => {
    const user = userEvent.setup();
    renderPage();
    await enqueue("vista.wav");
    await user.click(screen.getByRole("button", { name: "View options" }));
    const options = await screen.findByRole("dialog", { name: "View options" });
    expect(within(options).getByRole("button", { name: "Medium" })).toHaveAttribute("aria-pressed", "true");
    await user.click(within(options).getByRole("button", { name: "Large" }));
    await user.click(within(options).getByRole("button", { name: "RTL" }));
    await user.click(within(options).getByRole("switch", { name: "Show timestamps" }));
    expect([getSetting("transcript.textSize", ""), getSetting("transcript.textDirection", ""), getSetting("transcript.showTimestamps", true)]).toEqual([
      "lg",
      "rtl",
      false,
    ]);
    expect(within(options).getByRole("button", { name: "RTL" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("region", { name: "Transcript column" })).toHaveTextContent("lg | timestamps false | speakers true");
  });
});

describe("search and the selected job", () => {
  it("Escape leaves search mode and clears the query; another job starts with no query while search mode stays", async () => {
    const user = userEvent.setup();
    renderPage();
    await finishTwoJobs();
    await user.click(within(queueList()).getByRole("button", { name: "File-a" }));

    await user.click(screen.getByRole("button", { name: "Search transcript" }));
    const field = screen.getByRole("textbox", { name: "Search transcript" });
    expect(field).toHaveFocus();
    await user.type(field, "hola");
    expect(screen.getByRole("region", { name: "Transcript column" })).toHaveTextContent('File-a | query "hola"');

    await user.click(within(queueList()).getByRole("button", { name: "File-b" }));
    expect(screen.getByRole("region", { name: "Transcript column" })).toHaveTextContent('File-b | query ""');
    expect(screen.getByRole("textbox", { name: "Search transcript" })).toHaveValue("");

    await user.type(screen.getByRole("textbox", { name: "Search transcript" }), "x{Escape}");
    expect(screen.getByRole("region", { name: "Transcript column" })).toHaveTextContent('File-b | query ""');
    expect(screen.getByRole("button", { name: "Search transcript" })).toBeEnabled();
  });
});

describe("the tabs", () => {
  it("a summary that starts for the shown job brings its tab forward; one for another job does not", async () => {
    const user = userEvent.setup();
    renderPage();
    await finishTwoJobs();
    await user.click(within(queueList()).getByRole("button", { name: "File-a" }));
    act(() => {
      session.queue.setProjectSummary("job-1", "Resumen de la vista");
      session.queue.setProjectSummary("job-2", "Otro resumen");
    });

    act(() => backend.showTab("job-2", "summary"));
    expect(screen.getByRole("region", { name: "Transcript column" })).toHaveTextContent("File-a");
    act(() => backend.showTab("job-1", "summary"));
    expect(screen.getByRole("region", { name: "Summary tab" })).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Transcript column" })).not.toBeInTheDocument();

    // Another job opens on its transcript.
    await user.click(within(queueList()).getByRole("button", { name: "File-b" }));
    expect(screen.getByRole("region", { name: "Transcript column" })).toHaveTextContent("File-b");
  });
});

describe("Space", () => {
  it("toggles playback on every tab, but not on a control Space presses, nor while a pop-over is open", async () => {
    const user = userEvent.setup();
    let toggles = 0;
    const onToggle = () => toggles++;
    window.addEventListener(PLAYER_TOGGLE_EVENT, onToggle);
    onTestFinished(() => window.removeEventListener(PLAYER_TOGGLE_EVENT, onToggle));
    renderPage();
    await enqueue("vista.wav");
    await finishCurrent();

    (document.activeElement as HTMLElement | null)?.blur();
    await user.keyboard(" ");
    expect(toggles).toBe(1);

    // On a button Space presses the button: here it opens the view options.
    screen.getByRole("button", { name: "View options" }).focus();
    await user.keyboard(" ");
    const options = await screen.findByRole("dialog", { name: "View options" });
    expect(toggles).toBe(1);
    // With the pop-over open, not even the page outside it plays.
    fireEvent.keyDown(document.body, { key: " " });
    expect(toggles).toBe(1);
    await user.keyboard("{Escape}");
    await waitFor(() => expect(options).not.toBeInTheDocument());

    act(() => session.queue.setProjectSummary(session.queue.selectedJob!.projectKey, "Resumen"));
    act(() => backend.showTab(session.queue.selectedJob!.projectKey, "summary"));
    expect(screen.getByRole("region", { name: "Summary tab" })).toBeInTheDocument();
    (document.activeElement as HTMLElement | null)?.blur();
    await user.keyboard(" ");
    expect(toggles).toBe(2);
  });
});

describe("the queue list", () => {
  it("reads 'Files · 2 of 5' in a batch of five with two done, and the running row's bar starts at a sliver", async () => {
    renderPage();
    await enqueue("1.wav", "2.wav", "3.wav", "4.wav", "5.wav");
    await finishCurrent();
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));
    await finishCurrent();
    await vi.waitFor(() => expect(backend.calls).toHaveLength(1));

    expect(within(queueList()).getByRole("heading")).toHaveTextContent("Files · 2 of 5");
    const bar = () => within(queueList()).getByRole("progressbar", { name: "File-3" });
    const width = () => (bar().firstElementChild as HTMLElement).style.width;
    const row = within(queueList()).getByRole("button", { name: "File-3" });
    expect(row).toHaveAccessibleDescription("Uploading audio…");
    expect(width()).toBe("2%");

    act(() => backend.emit({ kind: "progress", value: 0.5 }));
    expect(width()).toBe("2%");
    act(() => backend.emit({ kind: "progress", value: 40 }));
    expect(width()).toBe("40%");
    expect(row).toHaveAccessibleDescription("Transcribing 40%");
    expect(within(queueList()).getByRole("button", { name: "File-1" })).toHaveAccessibleDescription(/^Transcribed successfully in \d+ seconds\.$/);
    expect(within(queueList()).getByRole("button", { name: "File-5" })).toHaveAccessibleDescription("Queued");
  });

  it("cancels the running job alone from its row", async () => {
    const user = userEvent.setup();
    renderPage();
    await enqueue("1.wav", "2.wav");
    await user.click(within(within(queueList()).getAllByRole("listitem")[0]).getByRole("button", { name: "Cancel" }));
    expect(backend.aborted).toBe(1);
    await vi.waitFor(() => expect(within(queueList()).getByRole("button", { name: "File-1" })).toHaveAccessibleDescription("Cancel"));
    await vi.waitFor(() => expect(within(queueList()).getByRole("button", { name: "File-2" })).toHaveAccessibleDescription("Uploading audio…"));
  });
});
