import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorDialogProvider, useErrorDialog } from "../components/errorDialogState";
import { ProgressToastProvider } from "../components/ProgressToast";
import { Toaster } from "../components/toasts";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { letToastsLeave, withToastLifetimes } from "../test/toasts";
import { LinkPanel } from "./LinkPanel";
import { disposeLinkSession, useLinkSession } from "./useLinkSession";

const TOOL = "/data/lexora/yt-dlp_linux";
const BASE = "http://127.0.0.1:9/releases";
const DAY = 86_400_000;

const backend = vi.hoisted(() => ({
  progress: null as ((percent: unknown) => void) | null,
  toolExists: true,
  ask: vi.fn(async () => true),
  latest: vi.fn(async () => "2026.09.01"),
  downloadFile: vi.fn(async () => null),
  downloadAudio: vi.fn(async (_url: string, _outPath: string): Promise<null> => null),
  cancel: vi.fn(async () => {}),
  addPaths: vi.fn(async () => {}),
  temp: 0,
}));

vi.mock("../shell/downloadServices", () => ({
  ytdlpToolPath: async () => TOOL,
  fileExists: async () => backend.toolExists,
  askWithButtons: backend.ask,
  getLatestYtdlpVersion: backend.latest,
  downloadFile: backend.downloadFile,
  downloadAudio: backend.downloadAudio,
  getTempPath: async (ext: string) => `/tmp/day/${++backend.temp}.${ext}`,
  cancelYtdlpDownload: backend.cancel,
  listenYtdlpProgress: (handler: (percent: unknown) => void) => {
    backend.progress = handler;
    return () => (backend.progress = null);
  },
}));
vi.mock("../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell")>()),
  getDeploymentSettings: async () => ({ releasesDownload: BASE }),
}));
vi.mock("./SessionProvider", () => ({ useSession: () => ({ addPaths: backend.addPaths }) }));

/** The error dialog's log while it is open. */
function ErrorProbe() {
  const { open, log } = useErrorDialog();
  return <pre aria-label="error log">{open ? log : ""}</pre>;
}

/** Stands for the home screen's link segment. */
function LinkSegment() {
  const { switchToLinkTab } = useLinkSession();
  return <button type="button" onClick={() => void switchToLinkTab()}>From link</button>;
}

function renderPanel() {
  return render(
    <ErrorDialogProvider>
      <ProgressToastProvider>
        <LinkSegment />
        <LinkPanel />
        <ErrorProbe />
        <Toaster />
      </ProgressToastProvider>
    </ErrorDialogProvider>,
  );
}

const field = () => screen.getByRole("textbox");
const entries = () => screen.queryAllByRole("listitem").map((item) => item.textContent);

function paste(text: string) {
  fireEvent.paste(field(), { clipboardData: { getData: () => text } });
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  setConfigStoreForTests(new ConfigStore(null));
  backend.toolExists = true;
  backend.temp = 0;
});

afterEach(async () => {
  await letToastsLeave();
  cleanup();
  disposeLinkSession();
  vi.clearAllMocks();
  vi.mocked(console.error).mockRestore();
});

describe("LinkPanel links", () => {
  it("adds typed links once each and removes them one by one", async () => {
    renderPanel();
    expect(field()).toHaveAccessibleName("Paste a video or audio link");
    for (const link of ["https://a.example/1", "https://b.example/2", "https://a.example/1"]) {
      await userEvent.type(field(), link);
      await userEvent.click(screen.getByRole("button", { name: "Add to the list" }));
    }
    expect(entries()).toEqual(["https://a.example/1", "https://b.example/2"]);
    expect(field()).toHaveValue("");
    expect(field()).toHaveAccessibleName("Paste another link");
    expect(screen.getByRole("button", { name: /Transcribe/ })).toHaveTextContent("Transcribe2");

    const first = screen.getAllByRole("listitem")[0];
    await userEvent.click(within(first).getByRole("button", { name: "Remove" }));
    expect(entries()).toEqual(["https://b.example/2"]);
  });

  it.each([
    ["three links on lines of their own go to the list", "https://a.example/1\nhttps://b.example/2\r\nhttps://c.example/3", 3, ""],
    ["one link is an ordinary paste", "https://a.example/1", 0, "https://a.example/1"],
  ])("pasting: %s", async (_case, text, listed, fieldValue) => {
    renderPanel();
    await userEvent.click(field());
    await userEvent.paste(text);
    expect(entries()).toHaveLength(listed);
    if (listed === 0) expect(field()).toHaveValue(fieldValue);
    else expect(field()).toHaveValue("");
  });

  it("keeps markup in a link as text", async () => {
    renderPanel();
    const link = "https://e.example/<b>bold</b><img/src=x/onerror=alert(1)>";
    paste(`${link} https://f.example/`);
    expect(entries()).toEqual([link, "https://f.example/"]);
    expect(document.querySelector("b, img")).toBeNull();
  });

  it("Transcribe is disabled without links and Enter in the field downloads what it holds", async () => {
    renderPanel();
    expect(screen.getByRole("button", { name: "Transcribe" })).toBeDisabled();
    await userEvent.type(field(), "https://a.example/1{Enter}");
    await waitFor(() => expect(backend.addPaths).toHaveBeenCalledWith(["/tmp/day/1.m4a"], "url"));
    expect(backend.downloadAudio).toHaveBeenCalledWith("https://a.example/1", "/tmp/day/1.m4a");
    expect(getSetting("ui.homeTab", "link")).toBe("file");
  });

  it("takes an address typed without its scheme as a link, as it was typed", async () => {
    renderPanel();
    await userEvent.type(field(), "example.com/vista");
    expect(screen.getByRole("button", { name: "Transcribe" })).toBeEnabled();
    await userEvent.type(field(), "{Enter}");
    await waitFor(() => expect(backend.downloadAudio).toHaveBeenCalledWith("example.com/vista", "/tmp/day/1.m4a"));
  });
});

describe("LinkPanel downloads", () => {
  it("shows each link's progress, never going back, and queues the files of the links that worked", async () => {
    const finish: Array<(error?: Error) => void> = [];
    backend.downloadAudio.mockImplementation(
      () => new Promise((resolve, reject) => finish.push((error) => (error ? reject(error) : resolve(null)))),
    );
    renderPanel();
    paste("https://a.example/1 https://b.example/2");
    await userEvent.click(screen.getByRole("button", { name: /Transcribe/ }));
    await waitFor(() => expect(finish).toHaveLength(1));
    expect(screen.getByText("1 of 2")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).not.toHaveAttribute("aria-valuenow");
    act(() => backend.progress?.(41.2));
    act(() => backend.progress?.(12));
    expect(screen.getByText("Downloading... 42%")).toBeInTheDocument();

    act(() => finish[0]());
    await waitFor(() => expect(screen.getByText("2 of 2")).toBeInTheDocument());
    expect(screen.getByText("Downloading... 0%")).toBeInTheDocument();
    act(() => finish[1](new Error("HTTP Error 404")));

    await waitFor(() => expect(backend.addPaths).toHaveBeenCalledWith(["/tmp/day/1.m4a"], "url"));
    expect(await screen.findByText("1 of 2 links could not be downloaded")).toBeInTheDocument();
    expect(screen.getByText("https://b.example/2")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("download failed for https://b.example/2", "HTTP Error 404");
    expect(screen.getByLabelText("error log")).toHaveTextContent(/^$/);
    expect(screen.getByRole("button", { name: "Transcribe" })).toBeDisabled();
  });

  it("cancelling during the second of three links queues the first link's file only", async () => {
    const finish: Array<() => void> = [];
    backend.downloadAudio.mockImplementation(() => new Promise((resolve) => finish.push(() => resolve(null))));
    renderPanel();
    paste("https://a.example/1 https://b.example/2 https://c.example/3");
    await userEvent.click(screen.getByRole("button", { name: /Transcribe/ }));
    await waitFor(() => expect(finish).toHaveLength(1));
    act(() => finish[0]());
    await waitFor(() => expect(finish).toHaveLength(2));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(backend.cancel).toHaveBeenCalledTimes(1);
    act(() => finish[1]());
    await waitFor(() => expect(backend.addPaths).toHaveBeenCalledWith(["/tmp/day/1.m4a"], "url"));
    expect(backend.downloadAudio).toHaveBeenCalledTimes(2);
    expect(screen.getByRole("textbox")).toBeInTheDocument();
  });

  it("when every link fails, shows each link with its error and offers the update even if declined", async () => {
    setSetting("tools.ytDlpVersion", "2026.01.01");
    setSetting("tools.ytDlpDeclinedVersion", "2026.09.01");
    setSetting("tools.ytDlpLastUpdateCheck", Date.now());
    backend.downloadAudio.mockImplementation(async (url: string) => {
      throw `Failed to download audio: no video at ${url}`;
    });
    renderPanel();
    paste("https://a.example/1 https://b.example/2");
    await userEvent.click(screen.getByRole("button", { name: /Transcribe/ }));
    await waitFor(() =>
      expect(screen.getByLabelText("error log").textContent).toBe(
        "https://a.example/1\nFailed to download audio: no video at https://a.example/1\n\n" +
          "https://b.example/2\nFailed to download audio: no video at https://b.example/2",
      ),
    );
    expect(backend.addPaths).not.toHaveBeenCalled();
    expect(await screen.findByText("A new yt-dlp version is available")).toBeInTheDocument();
    expect(
      screen.getByText("The download failed. Updating yt-dlp to 2026.09.01 usually fixes links that stopped working."),
    ).toBeInTheDocument();
  });
});

describe("yt-dlp installation and updates", () => {
  it("asks once while the question is open, installs the latest release and opens the panel", async () => {
    backend.toolExists = false;
    let answer!: (yes: boolean) => void;
    backend.ask.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    await waitFor(() => expect(backend.ask).toHaveBeenCalledTimes(1));
    expect(backend.ask).toHaveBeenCalledWith(
      "Do you want to install yt-dlp which is used for downloading audio from popular websites?",
      { title: "Install yt-dlp", yes: "Install Now", no: "Cancel" },
    );
    answer(true);
    await waitFor(() => expect(getSetting("ui.homeTab", "file")).toBe("link"));
    expect(backend.downloadFile).toHaveBeenCalledExactlyOnceWith({
      url: `${BASE}/yt-dlp/yt-dlp/releases/download/2026.09.01/yt-dlp_linux`,
      path: TOOL,
      checksumsUrl: `${BASE}/yt-dlp/yt-dlp/releases/download/2026.09.01/SHA2-256SUMS`,
      executable: true,
    });
    expect(getSetting("tools.ytDlpVersion", null)).toBe("2026.09.01");
    expect(getSetting("tools.ytDlpLastUpdateCheck", 0)).toBeGreaterThan(0);
  });

  it.each([
    ["declined", false, null, null],
    ["the look-up fails: the fallback release", true, null, "2026.08.19"],
    ["the look-up fails: the stored release again", true, "2025.12.24", "2025.12.24"],
  ])("first use, %s", async (_case, install, stored, installedTag) => {
    backend.toolExists = false;
    backend.ask.mockResolvedValue(install);
    backend.latest.mockRejectedValue("offline");
    if (stored) setSetting("tools.ytDlpVersion", stored);
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    await waitFor(() => expect(backend.ask).toHaveBeenCalledTimes(1));
    if (installedTag === null) {
      expect(backend.downloadFile).not.toHaveBeenCalled();
      return;
    }
    await waitFor(() => expect(getSetting("ui.homeTab", "file")).toBe("link"));
    expect(backend.downloadFile).toHaveBeenCalledWith(expect.objectContaining({ url: expect.stringContaining(`/download/${installedTag}/`) }));
  });

  it("a failed installation opens the error dialog with the error's text", async () => {
    backend.toolExists = false;
    backend.downloadFile.mockRejectedValueOnce({ code: "download", message: "The download of yt-dlp_linux is empty" });
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    await waitFor(() => expect(screen.getByLabelText("error log")).toHaveTextContent("The download of yt-dlp_linux is empty"));
    expect(getSetting("tools.ytDlpVersion", null)).toBeNull();
    expect(getSetting("ui.homeTab", "file")).toBe("file");
  });

  it("offers a newer release weekly; a dismissed release is not offered again", async () => {
    setSetting("tools.ytDlpVersion", "2026.01.01");
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    expect(await screen.findByText("Version 2026.09.01 is out. Updating usually fixes links that stopped working.")).toBeInTheDocument();
    // Sonner's swipe handling needs pointer capture, which the test page lacks: a plain click.
    fireEvent.click(screen.getByRole("button", { name: "Dismiss notification" }));
    expect(getSetting("tools.ytDlpDeclinedVersion", null)).toBe("2026.09.01");
    await waitFor(() => expect(screen.queryByText("A new yt-dlp version is available")).toBeNull());

    setSetting("tools.ytDlpLastUpdateCheck", Date.now() - 8 * DAY);
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    await waitFor(() => expect(backend.latest).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(getSetting("tools.ytDlpLastUpdateCheck", 0)).toBeGreaterThan(Date.now() - DAY));
    expect(screen.queryByText("A new yt-dlp version is available")).toBeNull();
  });

  it("an offer left to time out counts as declined", async () => {
    setSetting("tools.ytDlpVersion", "2026.01.01");
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    const offer = "Version 2026.09.01 is out. Updating usually fixes links that stopped working.";
    expect(await screen.findByText(offer)).toBeInTheDocument();
    vi.useFakeTimers();
    try {
      await withToastLifetimes(() => {
        // Sonner's default lifetime of a toast, 4 s, by the test's clock.
        act(() => void vi.advanceTimersByTime(3_999));
        expect(getSetting("tools.ytDlpDeclinedVersion", null)).toBeNull();
        act(() => void vi.advanceTimersByTime(1));
        expect(getSetting("tools.ytDlpDeclinedVersion", null)).toBe("2026.09.01");
        act(() => void vi.runOnlyPendingTimers());  // its way out
        expect(screen.queryByText(offer)).toBeNull();
      });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["installed release is the latest", true, { "tools.ytDlpVersion": "2026.09.01" }],
    ["last look-up is less than a week old", false, { "tools.ytDlpVersion": "2026.01.01", "tools.ytDlpLastUpdateCheck": Date.now() - 6 * DAY }],
    ["update checks are off", false, { "tools.ytDlpVersion": "2026.01.01", "tools.checkYtDlpUpdates": false }],
  ])("no offer when the %s", async (_case, looksUp, settings) => {
    for (const [key, value] of Object.entries(settings)) setSetting(key, value);
    const lastCheck = getSetting("tools.ytDlpLastUpdateCheck", 0);
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    // The decision to look up is taken as the panel opens; a look-up ends by storing its time.
    await waitFor(() => expect(getSetting("ui.homeTab", "file")).toBe("link"));
    if (looksUp) await waitFor(() => expect(getSetting("tools.ytDlpLastUpdateCheck", 0)).not.toBe(lastCheck));
    expect(backend.latest).toHaveBeenCalledTimes(looksUp ? 1 : 0);
    expect(screen.queryByText("A new yt-dlp version is available")).toBeNull();
  });

  it("update now installs the offered release", async () => {
    setSetting("tools.ytDlpVersion", "2026.01.01");
    renderPanel();
    await userEvent.click(screen.getByRole("button", { name: "From link" }));
    fireEvent.click(await screen.findByRole("button", { name: "update now" }));
    await waitFor(() => expect(getSetting("tools.ytDlpVersion", null)).toBe("2026.09.01"));
    expect(getSetting("tools.ytDlpDeclinedVersion", "x")).toBeNull();
  });
});
