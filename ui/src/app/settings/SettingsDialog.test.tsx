import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Toaster } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, resetLocaleForTests } from "../../i18n/locale";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../../settings/configStore";
import { PreferencesProvider, type PreferencesServices } from "../../settings";
import * as frame from "../../shell/frameServices";
import * as deployment from "../../shell/deployment";
import * as shell from "../../shell/settingsServices";
import { logBlock } from "../errors/diagnostics";
import { factoryReset } from "../errors/factoryReset";
import { MemoryTree } from "./memoryTree.testSupport";
import { openSettings } from "../../components/settings/openSettings";
import { SettingsDialog } from "./SettingsDialog";
import { SETTINGS_SECTIONS, SETTINGS_SUB_PAGES, type SectionTable, type SubPageTable } from "./sectionTable";
import { useSettingsDialog } from "../../components/settings/dialogContext";
import { RecordingShortcutProvider, type RecordingShortcutServices } from "../../home/RecordingShortcutProvider";
import { projectStore } from "../../projects/projectStore";

vi.mock("../../shell/frameServices", () => ({
  appName: vi.fn(),
  appVersion: vi.fn(),
  openUrl: vi.fn(),
  getLogs: vi.fn(),
  writeClipboardText: vi.fn(),
  osArch: vi.fn(),
  osPlatform: vi.fn(),
  osVersion: vi.fn(),
  osType: vi.fn(),
}));
vi.mock("../../shell/settingsServices", () => ({
  getDefaultProjectsPath: vi.fn(),
  showLogPath: vi.fn(),
  showTempPath: vi.fn(),
  isAutostartEnabled: vi.fn(),
  enableAutostart: vi.fn(),
  disableAutostart: vi.fn(),
  askQuestion: vi.fn(),
  pickFolder: vi.fn(),
  readDir: vi.fn(),
  pathExists: vi.fn(),
  removePath: vi.fn(),
}));
// The project store's path operations, as the shell answers them for absolute POSIX paths.
vi.mock("../../shell/fileServices", () => {
  const normalize = (p: string) => {
    const parts: string[] = [];
    for (const part of p.split("/")) {
      if (part === "" || part === ".") continue;
      if (part === "..") parts.pop();
      else parts.push(part);
    }
    return `/${parts.join("/")}`;
  };
  const join = (...paths: string[]) =>
    normalize(paths.reduce((acc, part) => (part.startsWith("/") ? part : `${acc}/${part}`), ""));
  return {
    joinPaths: async (...paths: string[]) => join(...paths),
    normalizePath: async (p: string) => normalize(p),
    parentFolder: async (p: string) => normalize(`${p}/..`),
    baseName: async (p: string) => p.slice(p.lastIndexOf("/") + 1),
    makeDirectory: vi.fn(),
    readTextFile: vi.fn(),
    writeTextFile: vi.fn(),
    renamePath: vi.fn(),
    copyFile: vi.fn(),
    resolveDirectory: async () => "/home/u/Documents",
  };
});
vi.mock("../errors/factoryReset", () => ({ factoryReset: vi.fn() }));
vi.mock("../../shell/deployment", () => ({ getDeploymentSettings: vi.fn() }));

// jsdom lays nothing out; the dialog's primitives only need the observer to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const DEFAULT_FOLDER = "/home/u/Documents/Zuvo";
const noAddresses: deployment.DeploymentSettings = {
  claudeBase: null,
  openaiBase: null,
  releasesDownload: null,
  bugReportUrl: null,
  bugReportAssignee: null,
  websiteUrl: null,
  releasesPageUrl: null,
  forumUrl: null,
  communityUrl: null,
  updateUrl: null,
};
const addresses: deployment.DeploymentSettings = {
  ...noAddresses,
  bugReportUrl: "https://code.example/lexora/issues/new",
  websiteUrl: "https://lexora.example",
  releasesPageUrl: "https://code.example/lexora/releases",
  forumUrl: "https://code.example/lexora/discussions",
  communityUrl: "https://chat.example/invite/lexora",
};
let tree: MemoryTree;
let autostart: boolean;
let analyticsWrites: boolean[];
let keepAwake: Map<string, unknown>;

const preferenceServices: PreferencesServices = {
  keepAwakeStart: async (tag, flags) => {
    keepAwake.set(tag, flags);
    return null;
  },
  keepAwakeStop: async (tag) => {
    keepAwake.delete(tag);
    return null;
  },
  readAnalytics: async () => undefined,
  writeAnalytics: async (value) => {
    analyticsWrites.push(value);
  },
};

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
  tree = new MemoryTree();
  tree.add(DEFAULT_FOLDER, "dir");
  autostart = false;
  analyticsWrites = [];
  keepAwake = new Map();
  vi.mocked(frame.appName).mockResolvedValue("Lexora AI");
  vi.mocked(frame.appVersion).mockResolvedValue("1.2.3");
  vi.mocked(frame.openUrl).mockResolvedValue(null);
  vi.mocked(frame.getLogs).mockResolvedValue('{"fields":{"message":"hello"}}');
  vi.mocked(frame.writeClipboardText).mockResolvedValue(null);
  vi.mocked(shell.getDefaultProjectsPath).mockResolvedValue(DEFAULT_FOLDER);
  vi.mocked(deployment.getDeploymentSettings).mockResolvedValue(noAddresses);
  vi.mocked(shell.isAutostartEnabled).mockImplementation(async () => autostart);
  vi.mocked(shell.enableAutostart).mockImplementation(async () => {
    autostart = true;
    return null;
  });
  vi.mocked(shell.disableAutostart).mockImplementation(async () => {
    autostart = false;
    return null;
  });
  vi.mocked(shell.readDir).mockImplementation((p) =>
    tree.readDir(p).then((entries) => entries.map((e) => ({ ...e, isSymlink: false }))),
  );
  vi.mocked(shell.pathExists).mockImplementation((p) => tree.exists(p));
  vi.mocked(shell.removePath).mockImplementation(async (p, o) => {
    await tree.remove(p, o);
    return null;
  });
});

afterEach(() => {
  localStorage.clear();
  resetLocaleForTests();
  window.location.hash = "";
});

/** The recording section's shortcut provider, with a shell that accepts every call and sends no event. */
const quietShortcutServices: RecordingShortcutServices = {
  shortcuts: { register: async () => null, unregister: async () => null, isRegistered: async () => false },
  getAudioDevices: async () => [],
  startRecord: async () => null,
  onMeetingPromptStartRecording: () => () => {},
  emitMeetingPromptRecordingResult: async () => {},
};

function renderDialog(sections?: SectionTable, subPages?: SubPageTable) {
  return render(
    <PreferencesProvider services={preferenceServices}>
      <RecordingShortcutProvider services={quietShortcutServices}>
        <Toaster />
        <SettingsDialog sections={sections} subPages={subPages} />
      </RecordingShortcutProvider>
    </PreferencesProvider>,
  );
}

async function openAt(target?: string) {
  act(() => openSettings(target));
  return screen.findByRole("dialog", { name: "Settings" });
}

function currentSection() {
  const nav = screen.getByRole("navigation", { name: "Settings" });
  return within(nav)
    .getAllByRole("button")
    .filter((b) => b.getAttribute("aria-current") === "page")
    .map((b) => b.textContent);
}

function project(name: string) {
  tree.add(`${DEFAULT_FOLDER}/${name}/transcript.zuvo.json`, "file");
  tree.add(`${DEFAULT_FOLDER}/${name}/audio.m4a`, "file");
}

// A stand-in AI section with its two prompt pages, as the AI settings will bring them.
function FakeAiSection() {
  const { openSubPage } = useSettingsDialog();
  return (
    <button type="button" onClick={() => openSubPage("ai-dictation")}>
      Edit prompt…
    </button>
  );
}
const withAi: [SectionTable, SubPageTable] = [
  { ...SETTINGS_SECTIONS, ai: { ...SETTINGS_SECTIONS.ai, Content: FakeAiSection } },
  {
    ...SETTINGS_SUB_PAGES,
    "ai-summary": { ...SETTINGS_SUB_PAGES["ai-summary"], Content: () => <p>summary prompt</p> },
    "ai-dictation": { ...SETTINGS_SUB_PAGES["ai-dictation"], Content: () => <p>dictation prompt</p> },
  },
];

describe("opening and navigation", () => {
  it.each([
    [undefined, "General"],
    ["", "General"],
    ["nonsense", "General"],
    ["privacy", "Privacy"],
    ["transcription", "Transcription"],
    ["advanced", "Advanced"],
    ["recording", "Recording"],
    ["ai", "AI Assistant"],
  ])("the target %j opens %j", async (target, heading) => {
    renderDialog();
    await openAt(target);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent(heading);
    expect(currentSection()).toEqual([heading]);
  });

  it.each(["ai", "ai-dictation"])("the target %j of a screen not in the build opens General", async (target) => {
    const withoutAi: [SectionTable, SubPageTable] = [
      { ...SETTINGS_SECTIONS, ai: { ...SETTINGS_SECTIONS.ai, Content: null } },
      { ...SETTINGS_SUB_PAGES, "ai-summary": { ...SETTINGS_SUB_PAGES["ai-summary"], Content: null }, "ai-dictation": { ...SETTINGS_SUB_PAGES["ai-dictation"], Content: null } },
    ];
    renderDialog(...withoutAi);
    await openAt(target);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("General");
    expect(currentSection()).toEqual(["General"]);
  });

  it("lists only the sections that have a screen, in three groups", async () => {
    renderDialog();
    await openAt();
    expect(
      within(screen.getByRole("navigation", { name: "Settings" }))
        .getAllByRole("list")
        .map((list) => within(list).getAllByRole("button").map((b) => b.textContent)),
    ).toEqual([["General", "Privacy"], ["Transcription", "Recording", "AI Assistant"], ["Advanced"]]);
  });

  it("a sub-page target shows its section as current, its title and a back button", async () => {
    renderDialog(...withAi);
    await openAt("ai-dictation");
    expect(currentSection()).toEqual(["AI Assistant"]);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Clean up dictation");
    expect(screen.getByText("dictation prompt")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("AI Assistant");
    expect(screen.queryByRole("button", { name: "Back" })).not.toBeInTheDocument();
  });

  it("a row opens its sub-page; choosing the section in the list returns to it", async () => {
    renderDialog(...withAi);
    await openAt("ai");
    await userEvent.click(screen.getByRole("button", { name: "Edit prompt…" }));
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Clean up dictation");
    await userEvent.click(screen.getByRole("button", { name: "AI Assistant" }));
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("AI Assistant");
    expect(screen.queryByRole("button", { name: "Back" })).not.toBeInTheDocument();
  });

  it("the sections are reachable by keyboard", async () => {
    renderDialog();
    await openAt();
    const privacy = screen.getByRole("button", { name: "Privacy" });
    privacy.focus();
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Privacy");
  });

  it("the address fragment #settings opens the general section", async () => {
    window.location.hash = "#settings";
    renderDialog();
    expect(await screen.findByRole("dialog", { name: "Settings" })).toBeInTheDocument();
    expect(currentSection()).toEqual(["General"]);
  });
});

describe("closing", () => {
  it("the close button closes on the press; Escape does not close", async () => {
    renderDialog();
    const dialog = await openAt();
    await userEvent.keyboard("{Escape}");
    expect(dialog).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByRole("button", { name: "Close" }), { button: 0 });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("a press on the dimmed area closes; a press inside the panel does not", async () => {
    renderDialog();
    const dialog = await openAt();
    fireEvent.pointerDown(screen.getByRole("heading", { level: 2 }));
    expect(dialog).toBeInTheDocument();
    fireEvent.pointerDown(dialog.parentElement!);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("opening again starts at the new target", async () => {
    renderDialog();
    await openAt("advanced");
    fireEvent.mouseDown(screen.getByRole("button", { name: "Close" }), { button: 0 });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await openAt();
    expect(currentSection()).toEqual(["General"]);
  });
});

describe("general section", () => {
  it("each switch is named by its row and writes its setting", async () => {
    renderDialog();
    await openAt();
    for (const [name, key] of [
      ["Keep running in the tray", "general.closeToTray"],
      ["Prevent the computer from sleeping", "general.preventSleep"],
    ] as const) {
      const control = screen.getByRole("switch", { name });
      expect(control).toHaveAttribute("aria-checked", "false");
      await userEvent.click(control);
      expect(getSetting(key, false)).toBe(true);
      expect(control).toHaveAttribute("aria-checked", "true");
    }
  });

  it("preventing sleep holds the background keep-awake request only while it is on", async () => {
    renderDialog();
    await openAt();
    const prevent = screen.getByRole("switch", { name: "Prevent the computer from sleeping" });
    await userEvent.click(prevent);
    await waitFor(() => expect(keepAwake.get("background")).toEqual({ idle: true }));
    await userEvent.click(prevent);
    await waitFor(() => expect(keepAwake.has("background")).toBe(false));
  });

  it("the theme is a radio group that stores the choice", async () => {
    setSetting("general.theme", "light");
    renderDialog();
    await openAt();
    const group = screen.getByRole("radiogroup", { name: "Theme" });
    await userEvent.click(within(group).getByRole("radio", { name: "Dark" }));
    expect(getSetting("general.theme", "")).toBe("dark");
    expect(within(group).getByRole("radio", { name: "Dark" })).toHaveAttribute("aria-checked", "true");
  });

  it("choosing a display language by search switches the texts at once and stores it", async () => {
    renderDialog();
    await openAt();
    await userEvent.click(screen.getByRole("button", { name: "Display language, English" }));
    expect(screen.getByRole("dialog", { name: "Display language" })).toBeInTheDocument();
    const field = screen.getByRole("combobox", { name: "Display language" });
    expect(field).toHaveFocus();
    await userEvent.keyboard("span{Enter}");
    expect(getSetting("general.displayLanguage", "")).toBe("es-ES");
    expect(screen.getByRole("dialog", { name: "Ajustes" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Idioma de la interfaz, Español" })).toHaveTextContent("Español");
  });

  it("a refused autostart change shows the error and the switch shows the service's state", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.mocked(shell.enableAutostart).mockRejectedValue("no autostart folder");
    renderDialog();
    await openAt();
    const toggle = screen.getByRole("switch", { name: "Launch at startup" });
    await userEvent.click(toggle);
    expect(await screen.findByText("Could not enable launch at startup: no autostart folder")).toBeInTheDocument();
    await waitFor(() => expect(toggle).toBeEnabled());
    expect(toggle).toHaveAttribute("aria-checked", "false");
  });

  it("autostart follows the service when the change works", async () => {
    autostart = true;
    renderDialog();
    await openAt();
    const toggle = screen.getByRole("switch", { name: "Launch at startup" });
    await waitFor(() => expect(toggle).toHaveAttribute("aria-checked", "true"));
    await userEvent.click(toggle);
    await waitFor(() => expect(toggle).toHaveAttribute("aria-checked", "false"));
    expect(autostart).toBe(false);
  });

  it("shows the version and no help links while the deployment names none", async () => {
    renderDialog();
    await openAt();
    expect(await screen.findByText("Lexora AI 1.2.3")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Report Issue" })).not.toBeInTheDocument();
    expect(screen.getByRole("img", { name: "Lexora AI" })).toBeInTheDocument();
  });

  it.each([
    ["About Lexora AI", "https://lexora.example"],
    ["Support Lexora AI", "https://code.example/lexora/discussions"],
    ["Discord Community", "https://chat.example/invite/lexora"],
    ["Lexora AI 1.2.3", "https://code.example/lexora/releases/tag/1.2.3"],
  ])("%s opens %s in the browser", async (name, address) => {
    vi.mocked(deployment.getDeploymentSettings).mockResolvedValue(addresses);
    renderDialog();
    await openAt();
    await userEvent.click(await screen.findByRole("button", { name }));
    expect(frame.openUrl).toHaveBeenCalledWith(address);
  });

  it("Report Issue opens the issue form with the diagnostics", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.mocked(deployment.getDeploymentSettings).mockResolvedValue(addresses);
    renderDialog();
    await openAt();
    await userEvent.click(await screen.findByRole("button", { name: "Report Issue" }));
    await waitFor(() => expect(frame.openUrl).toHaveBeenCalled());
    const opened = new URL(vi.mocked(frame.openUrl).mock.calls[0][0]);
    expect(`${opened.origin}${opened.pathname}`).toBe("https://code.example/lexora/issues/new");
    expect(opened.searchParams.get("labels")).toBe("bug");
    expect(opened.searchParams.get("logs")).toMatch(/App Version|Couldn't collect logs/);
  });
});

describe("privacy section", () => {
  it("switching analytics off shows the warning at once and on hides it", async () => {
    renderDialog();
    await openAt("privacy");
    const analytics = screen.getByRole("switch", { name: "Anonymous analytics" });
    expect(screen.queryByText(/Recommended/)).not.toBeInTheDocument();
    await userEvent.click(analytics);
    expect(analytics).toHaveAccessibleDescription("Recommended — it helps us find and fix issues faster.");
    await userEvent.click(analytics);
    expect(screen.queryByText(/Recommended/)).not.toBeInTheDocument();
    await waitFor(() => expect(analyticsWrites).toEqual([false, true]));
  });

  it("the privacy policy opens the web site's privacy page", async () => {
    vi.mocked(deployment.getDeploymentSettings).mockResolvedValue(addresses);
    renderDialog();
    await openAt("privacy");
    fireEvent.mouseDown(await screen.findByRole("button", { name: "Privacy Policy" }), { button: 0 });
    expect(frame.openUrl).toHaveBeenCalledWith("https://lexora.example/privacy");
  });

  it("save projects writes its setting", async () => {
    renderDialog();
    await openAt("privacy");
    await userEvent.click(screen.getByRole("switch", { name: "Save projects" }));
    expect(getSetting("transcription.saveTranscripts", true)).toBe(false);
  });
});

describe("transcription section", () => {
  it("shows the default folder without Reset; a chosen folder brings Reset, which restores the default", async () => {
    vi.mocked(shell.pickFolder).mockResolvedValue("/data/hearings");
    renderDialog();
    await openAt("transcription");
    expect(await screen.findByText(DEFAULT_FOLDER)).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Reset" })).not.toBeInTheDocument();
    fireEvent.mouseDown(screen.getByRole("button", { name: "Change folder" }), { button: 0 });
    expect(await screen.findByText("/data/hearings")).toBeInTheDocument();
    expect(getSetting("transcription.projectsPath", null)).toBe("/data/hearings");
    fireEvent.mouseDown(screen.getByRole("button", { name: "Reset" }), { button: 0 });
    expect(getSetting("transcription.projectsPath", "x")).toBe(null);
    expect(await screen.findByText(DEFAULT_FOLDER)).toBeInTheDocument();
  });

  it("a cancelled folder picker changes nothing", async () => {
    vi.mocked(shell.pickFolder).mockResolvedValue(null);
    renderDialog();
    await openAt("transcription");
    const change = screen.getByRole("button", { name: "Change folder" });
    change.focus();
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(shell.pickFolder).toHaveBeenCalled());
    expect(getSetting("transcription.projectsPath", null)).toBe(null);
  });

  it("with nothing saved, Delete all projects says so and can't be pressed", async () => {
    renderDialog();
    await openAt("transcription");
    const row = screen.getByRole("button", { name: /^Delete all projects/ });
    await waitFor(() => expect(row).toHaveAccessibleName("Delete all projects Nothing saved yet"));
    expect(row).toBeDisabled();
  });

  it("deletes every project after asking, reporting the deleted and the failed ones", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    project("A-20240101-000000");
    project("B-20240102-000000");
    project("C-20240103-000000");
    tree.add(`${DEFAULT_FOLDER}/export.vtt`, "file");
    const stuck = `${DEFAULT_FOLDER}/B-20240102-000000`;
    vi.mocked(shell.removePath).mockImplementation(async (p, o) => {
      if (p === stuck) throw new Error("busy");
      await tree.remove(p, o);
      return null;
    });
    vi.mocked(shell.askQuestion).mockResolvedValue(true);
    const changed = vi.fn();
    window.addEventListener("zuvo:transcripts-changed", changed);

    renderDialog();
    await openAt("transcription");
    const row = screen.getByRole("button", { name: /^Delete all projects/ });
    await waitFor(() => expect(row).toHaveAccessibleName("Delete all projects Removes 3 saved project(s)."));
    await userEvent.click(row);

    expect(shell.askQuestion).toHaveBeenCalledWith(
      "Delete all 3 saved project(s)? Their transcripts and copies of the audio will be removed. This cannot be undone.",
      { title: "Delete all projects", kind: "warning" },
    );
    expect(await screen.findByText("Deleted 2 project(s)")).toBeInTheDocument();
    expect(await screen.findByText("1 project(s) could not be deleted")).toBeInTheDocument();
    expect(changed).toHaveBeenCalled();
    await waitFor(() => expect(row).toHaveAccessibleName("Delete all projects Removes 1 saved project(s)."));
    expect(tree.list(DEFAULT_FOLDER)).toEqual(["B-20240102-000000", "export.vtt"]);
    window.removeEventListener("zuvo:transcripts-changed", changed);
  });

  it("a deletion that fails shows why in an error toast and leaves the row usable", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    project("A-20240101-000000");
    vi.mocked(shell.askQuestion).mockResolvedValue(true);
    const failing = vi.spyOn(projectStore, "deleteAllProjects").mockRejectedValue(new Error("the projects folder is gone"));
    try {
      renderDialog();
      await openAt("transcription");
      const row = screen.getByRole("button", { name: /^Delete all projects/ });
      await waitFor(() => expect(row).toBeEnabled());
      await userEvent.click(row);
      expect(await screen.findByText("The projects could not be deleted")).toBeInTheDocument();
      expect(screen.getByText("the projects folder is gone")).toBeInTheDocument();
      expect(screen.queryByText(/^Deleted [01] project/)).toBeNull();
      await waitFor(() => expect(row).toBeEnabled());
      expect(row).toHaveAccessibleName("Delete all projects Removes 1 saved project(s).");
    } finally {
      failing.mockRestore();
    }
  });

  it("answering no deletes nothing; a change elsewhere is counted again", async () => {
    project("A-20240101-000000");
    vi.mocked(shell.askQuestion).mockResolvedValue(false);
    renderDialog();
    await openAt("transcription");
    const row = screen.getByRole("button", { name: /^Delete all projects/ });
    await waitFor(() => expect(row).toBeEnabled());
    await userEvent.click(row);
    await waitFor(() => expect(shell.askQuestion).toHaveBeenCalled());
    expect(tree.list(DEFAULT_FOLDER)).toEqual(["A-20240101-000000"]);
    project("B-20240102-000000");
    act(() => void window.dispatchEvent(new CustomEvent("zuvo:transcripts-changed")));
    await waitFor(() => expect(row).toHaveAccessibleName("Delete all projects Removes 2 saved project(s)."));
  });

  it("offers the transcription language first, bound to the stored options", async () => {
    setSetting("transcription.modelOptions", { lang: "es-US", keep: 1 });
    renderDialog();
    const dialog = await openAt("transcription");
    const heading = within(dialog).getByRole("heading", { level: 2, name: "Transcription" });
    const language = within(dialog).getByRole("button", { name: "Language, Latin American Spanish" });
    const follows = (a: Element, b: Element) => Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
    // After the heading, before every other row of the section.
    expect(follows(heading, language)).toBe(true);
    expect(follows(language, within(dialog).getByRole("button", { name: "Change…" }))).toBe(true);
    expect(language).toHaveTextContent("Latin American Spanish");
    await userEvent.click(language);
    await userEvent.click(await screen.findByRole("option", { name: /European Spanish/ }));
    expect(getSetting("transcription.modelOptions", {})).toEqual({ lang: "es-ES", keep: 1 });
  });

  it("sound and focus on finish write their settings", async () => {
    renderDialog();
    await openAt("transcription");
    await userEvent.click(screen.getByRole("switch", { name: "Play sound" }));
    await userEvent.click(screen.getByRole("switch", { name: "Focus window" }));
    expect(getSetting("transcription.soundOnFinish", true)).toBe(false);
    expect(getSetting("transcription.focusOnFinish", true)).toBe(false);
  });
});

describe("advanced section", () => {
  it("the yt-dlp update switch turns the update checks off and on", async () => {
    renderDialog();
    await openAt("advanced");
    const toggle = screen.getByRole("switch", { name: "Check yt-dlp for updates" });
    expect(toggle).toHaveAccessibleDescription("Lexora AI uses yt-dlp for URL transcription.");
    await userEvent.click(toggle);
    expect(getSetting("tools.checkYtDlpUpdates", true)).toBe(false);
    await userEvent.click(toggle);
    expect(getSetting("tools.checkYtDlpUpdates", false)).toBe(true);
  });

  it("Copy Logs puts today's log, folded as a log block, on the clipboard", async () => {
    renderDialog();
    await openAt("advanced");
    fireEvent.mouseDown(screen.getByRole("button", { name: "Copy Logs" }), { button: 0 });
    await waitFor(() => expect(frame.writeClipboardText).toHaveBeenCalledWith(logBlock('{"fields":{"message":"hello"}}')));
  });

  it.each([
    ["Logs Folder", "showLogPath"],
    ["Temporary files", "showTempPath"],
  ] as const)("%s opens its folder", async (name, command) => {
    vi.mocked(shell[command]).mockResolvedValue(null);
    renderDialog();
    await openAt("advanced");
    const row = screen.getByRole("button", { name });
    row.focus();
    await userEvent.keyboard("{Enter}");
    expect(shell[command]).toHaveBeenCalledTimes(1);
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("reset asks first; answer %j resets %d times", async (answer, resets) => {
    vi.mocked(shell.askQuestion).mockResolvedValue(answer);
    renderDialog();
    await openAt("advanced");
    await userEvent.click(screen.getByRole("button", { name: "Reset Lexora AI" }));
    await waitFor(() =>
      expect(shell.askQuestion).toHaveBeenCalledWith(
        "Are you sure you want to reset Lexora AI? App data will be cleared including models files.",
        { kind: "info" },
      ),
    );
    await waitFor(() => expect(factoryReset).toHaveBeenCalledTimes(resets));
  });
});
