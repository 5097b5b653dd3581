import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useMemo, useSyncExternalStore } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { createQueueRunner, type QueueRunner } from "../queue/queueRunner";
import { selectedJob } from "../queue/queueState";
import { ConfigStore, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { readSetting } from "../settings/typedSetting";
import { DOCUMENTS_FOLDER, MemoryFileSystem } from "../projects/memoryFileSystem";
import { formatProjectStamp, projectText } from "../projects/projectFormat";
import { createProjectWriters, type ProjectWriters } from "../projects/projectWriters";
import { createProjectStore, notifyTranscriptsChanged, type ProjectStore } from "../projects/projectStore";
import { RecentsSidebarView, type RecentsSession, type RecentsUpdate } from "./RecentsSidebar";
import type { RecentsServices } from "./recentsServices";

// The language picker is the home screen's and reads the preferences; here it only has to be there.
vi.mock("../queue/TranscriptionLanguagePicker", () => ({ TranscriptionLanguagePicker: () => <div>Language</div> }));

const PROJECTS = `${DOCUMENTS_FOLDER}/Zuvo`;
const MINUTE = 60_000;

let fs: MemoryFileSystem;
let store: ProjectStore;
let runner: QueueRunner;
let writers: ProjectWriters;
let services: RecentsServices & { ask: ReturnType<typeof vi.fn>; openPath: ReturnType<typeof vi.fn>; showError: ReturnType<typeof vi.fn> };

/** A project folder as the application writes it, made `minutesAgo` minutes ago. */
function addProject(name: string, minutesAgo: number, content: Record<string, unknown> = {}): string {
  const createdAt = new Date(Date.now() - minutesAgo * MINUTE);
  const path = `${PROJECTS}/${name}-${formatProjectStamp(createdAt)}/transcript.zuvo.json`;
  const record = { version: 1, name, sourcePath: "", createdAt: createdAt.toISOString(), modelPath: null, segments: [{ start: 0, stop: 100, text: `${name} text` }], ...content };
  fs.addFile(path, projectText(record, "rewrite"));
  return path;
}

function Harness({ update }: { update: RecentsUpdate }) {
  const state = useSyncExternalStore(runner.subscribe, runner.state);
  const session = useMemo<RecentsSession>(
    () => ({ queue: { ...runner, ...state, selectedJob: selectedJob(state) }, startNew: runner.reset }),
    [state],
  );
  return <RecentsSidebarView session={session} update={update} services={services} />;
}

function renderSidebar(update: RecentsUpdate = { availableUpdate: false, updateApp: () => {} }) {
  return render(<Harness update={update} />);
}

const recentsList = () => screen.getByRole("list", { name: "Recents" });
const recentNames = () =>
  within(recentsList())
    .queryAllByRole("listitem")
    .map((item) => item.querySelector(".recents-row-name")?.textContent ?? within(item).queryByRole("textbox")?.getAttribute("value"));
const row = (name: string) => within(recentsList()).getAllByRole("listitem").find((item) => item.textContent?.includes(name))!;

async function chooseAction(name: string, action: string) {
  await userEvent.click(within(row(name)).getByRole("button", { name: `Transcript actions, ${name}` }));
  await userEvent.click(await screen.findByRole("menuitem", { name: action }));
}

beforeEach(() => {
  localStorage.clear();
  setLocale("en-US");
  setConfigStoreForTests(new ConfigStore(null));
  fs = new MemoryFileSystem();
  store = createProjectStore({ files: fs, projectsPath: () => null });
  // Kept changes are tried again when a test says so, never by the writers' own timer.
  writers = createProjectWriters({ retryMs: 3_600_000 });
  runner = createQueueRunner({
    transcribe: () => new Promise(() => {}),
    abortTranscribe: () => {},
    listenTranscribeEvents: () => () => {},
    writers,
    keepAwakeStart: async () => null,
    keepAwakeStop: async () => null,
    askConsent: async () => true,
    projects: store,
    setting: readSetting,
    now: () => Date.now(),
    monotonic: () => performance.now(),
    transcriptsChanged: notifyTranscriptsChanged,
    showError: () => {},
  });
  services = {
    projects: store,
    writers,
    fileExists: (path) => fs.exists(path),
    openPath: vi.fn(async () => null),
    ask: vi.fn(async () => false),
    toggleMaximize: async () => null,
    showError: vi.fn(),
  };
  vi.spyOn(console, "warn").mockImplementation(() => {});
  // The document has no layout here: the list's scrolling column gets a height so that its rows render.
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
});

afterEach(() => {
  runner.reset();
  vi.useRealTimers();
});

describe("the recents list", () => {
  it("lists the projects newest first with their relative times, a legacy file included", async () => {
    // The times are read on a held clock: "5m ago" stays so however long the listing takes.
    vi.useFakeTimers({ toFake: ["Date"] });
    addProject("Bail hearing", 3 * 60);
    addProject("Deposition", 5);
    fs.addFile(`${PROJECTS}/Old notes.zuvo.json`, projectText({ version: 1, name: "Old notes", sourcePath: "", createdAt: "", modelPath: null, segments: [] }, "creation"));
    renderSidebar();
    await waitFor(() => expect(recentNames()).toEqual(["Deposition", "Bail hearing", "Old notes"]));
    expect(row("Deposition")).toHaveTextContent("5m ago");
    expect(row("Bail hearing")).toHaveTextContent("3h ago");
    expect(row("Old notes")).toHaveTextContent(/^Old notes$/); // no stamp, no time
    expect(screen.queryByRole("searchbox")).toBeNull();
    expect(screen.queryByRole("heading", { name: "In progress" })).toBeNull();
  });

  it("says where transcripts will appear while there are none", async () => {
    renderSidebar();
    expect(await screen.findByText("Transcripts you create appear here")).toBeInTheDocument();
  });

  it("offers the search from 9 recents on and filters by name", async () => {
    const names = ["Appeal hearing", "APPEAL review", "Deposition", "Mediation", "Bail", "Trial day 1", "Trial day 2", "Sentencing"];
    names.forEach((name, i) => addProject(name, i + 1));
    renderSidebar();
    await waitFor(() => expect(recentNames()).toHaveLength(8));
    expect(screen.queryByRole("searchbox")).toBeNull();

    addProject("Closing", 100);
    act(() => notifyTranscriptsChanged());
    const search = await screen.findByRole("searchbox", { name: "Search recents" });
    expect(search).toHaveAttribute("spellcheck", "false");
    await userEvent.type(search, " appeal ");
    expect(recentNames()).toEqual(["Appeal hearing", "APPEAL review"]);
    await userEvent.clear(search);
    await userEvent.type(search, "nothing like it");
    expect(screen.getByText("No matches")).toBeInTheDocument();
  });

  it("follows the projects folder setting", async () => {
    addProject("Deposition", 5);
    fs.addFile(`/srv/cases/Arraignment-20261201-090000/transcript.zuvo.json`, projectText({ version: 1, name: "Arraignment", sourcePath: "", createdAt: "", modelPath: null, segments: [] }, "creation"));
    renderSidebar();
    await waitFor(() => expect(recentNames()).toEqual(["Deposition"]));
    act(() => setSetting("transcription.projectsPath", "/srv/cases"));
    await waitFor(() => expect(recentNames()).toEqual(["Arraignment"]));
  });

  it("opens a project as the queue's selected, finished job and marks its row", async () => {
    const path = addProject("Deposition", 5, { speakerNames: { "0": "Judge" } });
    renderSidebar();
    await userEvent.click(await screen.findByRole("button", { name: /^Deposition/ }));
    await waitFor(() => expect(runner.state().jobs).toHaveLength(1));
    const job = runner.state().jobs[0];
    expect(job).toMatchObject({ name: "Deposition", status: "done", savedPath: path, hydrated: true, speakerNames: { "0": "Judge" } });
    expect(runner.state().selectedId).toBe(job.id);
    expect(screen.getByRole("button", { name: /^Deposition/ })).toHaveAttribute("aria-current", "true");
    // Opened from a project: not a job in progress.
    expect(screen.queryByRole("heading", { name: "In progress" })).toBeNull();
  });
  it("opens a project once the writes still on their way to it are in", async () => {
    const path = addProject("Deposition", 5);
    let release!: () => void;
    const late = new Promise<void>((resolve) => (release = resolve));
    void writers.write(writers.keyFor(path), async (at) => {
      await late;
      await store.updateProjectSummary(at!, "Written late.");
    });
    renderSidebar();
    await userEvent.click(await screen.findByRole("button", { name: /^Deposition/ }));
    release();
    await waitFor(() => expect(runner.state().jobs).toHaveLength(1));
    expect(runner.state().jobs[0]).toMatchObject({ summary: "Written late.", projectKey: writers.keyFor(path) });
  });

  it.each([
    ["broken JSON", "{\n\t\"name\": \"Deposition\",\n\t\"segm", "The project file is damaged: it is not valid JSON."],
    ["no list of lines", JSON.stringify({ name: "Deposition" }), "The project file is damaged: it has no name or no list of lines."],
  ])("says why a project with %s does not open, and opens nothing", async (_name, text, reason) => {
    const path = addProject("Deposition", 5);
    fs.addFile(path, text);
    renderSidebar();
    await userEvent.click(await screen.findByRole("button", { name: /^Deposition/ }));
    await waitFor(() => expect(services.showError).toHaveBeenCalledExactlyOnceWith("Could not open “Deposition”", reason));
    expect(runner.state().jobs).toEqual([]);
  });
});

describe("the recents list by keyboard", () => {
  it("is one stop of the Tab key; the arrow keys move between the rows and to a row's actions", async () => {
    addProject("Alpha", 1);
    addProject("Beta", 2);
    addProject("Gamma", 3);
    renderSidebar();
    const open = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) });
    const actions = (name: string) => screen.getByRole("button", { name: `Transcript actions, ${name}` });
    await screen.findByRole("button", { name: /^Gamma/ });

    screen.getByRole("button", { name: "New transcription" }).focus();
    await userEvent.tab();
    expect(open("Alpha")).toHaveFocus();
    await userEvent.tab();
    expect(screen.getByRole("button", { name: "Settings" })).toHaveFocus();
    await userEvent.tab({ shift: true });
    expect(open("Alpha")).toHaveFocus();

    await userEvent.keyboard("{ArrowDown}");
    expect(open("Beta")).toHaveFocus();
    await userEvent.keyboard("{ArrowRight}");
    expect(actions("Beta")).toHaveFocus();
    // Down from an actions button goes to the next row's, without opening the menu.
    await userEvent.keyboard("{ArrowDown}");
    expect(actions("Gamma")).toHaveFocus();
    expect(screen.queryByRole("menu")).toBeNull();
    await userEvent.keyboard("{ArrowLeft}");
    expect(open("Gamma")).toHaveFocus();
    await userEvent.keyboard("{Home}");
    expect(open("Alpha")).toHaveFocus();
    await userEvent.keyboard("{End}");
    expect(open("Gamma")).toHaveFocus();

    // Leaving and coming back finds the row last focused.
    await userEvent.tab();
    await userEvent.tab({ shift: true });
    expect(open("Gamma")).toHaveFocus();
  });
});

describe("renaming a recent", () => {
  it("renames the project folder on Enter and shows the new name", async () => {
    addProject("Hearing", 5);
    renderSidebar();
    await screen.findByRole("button", { name: /^Hearing/ });
    await chooseAction("Hearing", "Rename");
    const field = screen.getByRole("textbox", { name: "Transcript name" });
    expect(field).toHaveFocus();
    expect(field).toHaveValue("Hearing");
    await userEvent.clear(field);
    await userEvent.type(field, "Appeal{Enter}");
    await waitFor(() => expect(recentNames()).toEqual(["Appeal"]));
    expect(fs.pathsBelow(PROJECTS).some((p) => /\/Appeal-\d{8}-\d{6}\/transcript\.zuvo\.json$/.test(p))).toBe(true);
    expect(fs.pathsBelow(PROJECTS).some((p) => p.includes("/Hearing-"))).toBe(false);
  });

  it("closes the field on Escape without renaming", async () => {
    const path = addProject("Hearing", 5);
    renderSidebar();
    await screen.findByRole("button", { name: /^Hearing/ });
    await chooseAction("Hearing", "Rename");
    await userEvent.type(screen.getByRole("textbox", { name: "Transcript name" }), " two{Escape}");
    expect(screen.queryByRole("textbox")).toBeNull();
    expect(recentNames()).toEqual(["Hearing"]);
    expect(screen.getByRole("button", { name: /^Hearing/ })).toHaveFocus();
    expect(fs.has(path)).toBe(true);
  });

  it("shows the new name while the rename runs, the old one again when it fails (and says so), and the new one once it is done", async () => {
    addProject("Hearing", 5);
    let answer!: (renamed: null) => void;
    services.projects = { ...store, renameProject: () => new Promise((resolve) => (answer = resolve)) };
    renderSidebar();
    await screen.findByRole("button", { name: /^Hearing/ });
    await chooseAction("Hearing", "Rename");
    const field = screen.getByRole("textbox", { name: "Transcript name" });
    await userEvent.clear(field);
    await userEvent.type(field, "Appeal{Enter}");
    expect(recentNames()).toEqual(["Appeal"]);
    await act(async () => answer(null));
    expect(recentNames()).toEqual(["Hearing"]);
    expect(services.showError).toHaveBeenCalledWith("Your changes could not be saved to the project", "Lexora keeps them and tries again until they are saved.");
    // The project's writer keeps the rename and tries it again.
    services.projects = store;
    await act(() => writers.retryUnwritten());
    await waitFor(() => expect(recentNames()).toEqual(["Appeal"]));
    expect(writers.anyUnwritten()).toBe(false);
  });

  it("renames the open project through its job, which takes the new name", async () => {
    addProject("Hearing", 5);
    renderSidebar();
    await userEvent.click(await screen.findByRole("button", { name: /^Hearing/ }));
    await waitFor(() => expect(runner.state().jobs).toHaveLength(1));
    await chooseAction("Hearing", "Rename");
    const field = screen.getByRole("textbox", { name: "Transcript name" });
    await userEvent.clear(field);
    await userEvent.type(field, "Appeal{Enter}");
    await waitFor(() => expect(recentNames()).toEqual(["Appeal"]));
    const job = runner.state().jobs[0];
    expect(job.name).toBe("Appeal");
    expect(job.savedPath).toMatch(/\/Appeal-\d{8}-\d{6}\/transcript\.zuvo\.json$/);
    expect(screen.getByRole("button", { name: /^Appeal/ })).toHaveAttribute("aria-current", "true");
  });
});

describe("deleting a recent", () => {
  it("asks first; no keeps the project, yes removes its folder and nothing else", async () => {
    const kept = addProject("Mediation", 10);
    const doomed = addProject("Hearing", 5);
    fs.addFile(doomed.replace("transcript.zuvo.json", "audio.wav"), "RIFF");
    renderSidebar();
    await screen.findByRole("button", { name: /^Hearing/ });

    await chooseAction("Hearing", "Delete");
    await waitFor(() => expect(services.ask).toHaveBeenCalledTimes(1));
    expect(services.ask).toHaveBeenCalledWith("Delete “Hearing”? The transcript and its copy of the audio will be removed.", {
      title: "Delete transcript",
      kind: "warning",
    });
    expect(fs.has(doomed)).toBe(true);

    services.ask.mockResolvedValueOnce(true);
    await chooseAction("Hearing", "Delete");
    await waitFor(() => expect(recentNames()).toEqual(["Mediation"]));
    expect(fs.pathsBelow(PROJECTS).filter((p) => p.includes("/Hearing-"))).toEqual([]);
    expect(fs.has(kept)).toBe(true);
  });
});

describe("re-transcribing and showing a recent", () => {
  it("queues the source under the entry's name once confirmed", async () => {
    addProject("Hearing", 5, { sourcePath: "/media/hearing.wav" });
    fs.addFile("/media/hearing.wav", "RIFF");
    renderSidebar();
    await screen.findByRole("button", { name: /^Hearing/ });
    await chooseAction("Hearing", "Re-transcribe");
    const dialog = await screen.findByRole("dialog", { name: "Re-transcribe" });
    expect(within(dialog).getByRole("switch", { name: "Recognize speakers" })).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Re-transcribe" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(runner.state().jobs.map((job) => [job.name, job.path, job.source])).toEqual([["Hearing", "/media/hearing.wav", "file"]]);
  });

  it("offers no re-transcription without a source", async () => {
    addProject("Hearing", 5, { sourcePath: "/media/gone.wav" });
    renderSidebar();
    await screen.findByRole("button", { name: /^Hearing/ });
    await userEvent.click(within(row("Hearing")).getByRole("button", { name: "Transcript actions, Hearing" }));
    const item = await screen.findByRole("menuitem", { name: "Re-transcribe" });
    await waitFor(() => expect(item).toHaveAttribute("aria-disabled", "true"));
    // Settle the source check before the next test.
    await act(async () => {});
  });

  it("shows the project folder", async () => {
    const path = addProject("Hearing", 5);
    renderSidebar();
    await screen.findByRole("button", { name: /^Hearing/ });
    await chooseAction("Hearing", "Show in folder");
    expect(services.openPath).toHaveBeenCalledWith(path.replace("/transcript.zuvo.json", ""));
  });
});

describe("jobs in progress", () => {
  it("lists the unsaved jobs with their status, selects one on click, and locks opening while the queue runs", async () => {
    addProject("Hearing", 5);
    renderSidebar();
    await screen.findByRole("button", { name: /^Hearing/ });
    act(() => {
      runner.enqueue([
        { name: "first.wav", path: "/media/first.wav" },
        { name: "second.mp3", path: "/media/second.mp3" },
      ]);
    });
    const list = await screen.findByRole("list", { name: "In progress" });
    await waitFor(() => expect(within(list).getByRole("button", { name: /File-first/ })).toHaveTextContent("Uploading audio…"));
    expect(within(list).getByRole("button", { name: /File-second/ })).toHaveTextContent("Queued");
    await userEvent.click(within(list).getByRole("button", { name: /File-second/ }));
    expect(within(list).getByRole("button", { name: /File-second/ })).toHaveAttribute("aria-current", "true");
    expect(screen.getByRole("button", { name: /^Hearing/ })).toHaveAttribute("aria-disabled", "true");
  });
});

describe("the foot", () => {
  it("opens the settings at their first section and offers an available update", async () => {
    const updateApp = vi.fn();
    const opened = vi.fn();
    window.addEventListener("zuvo:open-settings", opened);
    renderSidebar({ availableUpdate: true, updateApp });
    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect((opened.mock.calls[0][0] as CustomEvent).detail).toEqual({ scrollTo: "" });
    window.removeEventListener("zuvo:open-settings", opened);
    await userEvent.click(screen.getByRole("button", { name: "Update Lexora AI" }));
    expect(updateApp).toHaveBeenCalledTimes(1);
  });

  it("has no update entry without an update", () => {
    renderSidebar();
    expect(screen.queryByRole("button", { name: "Update Lexora AI" })).toBeNull();
  });
});
