// The link panel's state and flows: the typed and added links, downloading their audio one at a
// time with yt-dlp and queuing the files, and installing and updating yt-dlp itself. One instance
// lives for the page, so a download goes on while the home screen shows another panel.
import type { SettingKey, SettingValue } from "../settings/settingsKeys";
import { HOME_TAB_KEY } from "./inputPanel";
import { failedLinksLog, nextDownloadPercent, parseLinks, pendingLinks, queueLinksFromText } from "./links";
import {
  shouldLookUpLatestYtdlp,
  shouldOfferYtdlpUpdate,
  ytdlpDownloadArgs,
  ytdlpTagToInstall,
  type ExecutableDownloadArgs,
} from "../shell/ytdlpRelease";

export const YTDLP_VERSION_KEY = "tools.ytDlpVersion";
export const CHECK_YTDLP_UPDATES_KEY = "tools.checkYtDlpUpdates";
export const YTDLP_LAST_CHECK_KEY = "tools.ytDlpLastUpdateCheck";
export const YTDLP_DECLINED_KEY = "tools.ytDlpDeclinedVersion";

export interface LinkBatch {
  index: number;
  total: number;
  url: string;
}

export interface LinkState {
  /** The text field. */
  audioUrl: string;
  /** The added links, distinct, in the order added. */
  queuedLinks: string[];
  downloadingAudio: boolean;
  /** The link being downloaded. */
  batch: LinkBatch | null;
  /** The current link's percentage, a whole number. */
  ytdlpProgress: number | null;
}

export interface UpdateOffer {
  version: string;
  afterFailure: boolean;
  /** Installs the offered version. */
  install(): void;
  /** The user dismissed the offer or it closed by itself. */
  decline(): void;
}

/** What the link session needs from the backend, the shell and the rest of the page. */
export interface LinkServices {
  toolPath(): Promise<string | null>;
  exists(path: string): Promise<boolean>;
  /** Asks whether to install yt-dlp; true for yes. */
  askInstall(): Promise<boolean>;
  latestVersion(): Promise<string>;
  /** The deployment's release download base, null when not set. */
  releasesBase(): Promise<string | null>;
  downloadFile(args: ExecutableDownloadArgs): Promise<unknown>;
  tempPath(ext: string): Promise<string>;
  downloadAudio(url: string, outPath: string): Promise<unknown>;
  emitCancel(): void;
  listenProgress(handler: (percent: unknown) => void): () => void;
  setting<K extends SettingKey>(key: K): SettingValue<K>;
  writeSetting<K extends SettingKey>(key: K, value: SettingValue<K>): void;
  now(): number;
  /** Shows the shared progress toast saying that yt-dlp downloads. */
  openInstallProgress(): void;
  closeProgress(): void;
  showError(log: string): void;
  showUpdateOffer(offer: UpdateOffer): void;
  showLinksSkipped(failed: readonly string[], total: number): void;
  /** Hands downloaded files to the transcription queue. */
  queuePaths(paths: readonly string[]): Promise<void>;
  errorText(error: unknown): string;
  log(message: string, error?: unknown): void;
}

export interface LinkSession extends LinkState {
  pendingLinks: string[];
  setAudioUrl(text: string): void;
  /** Moves the links of `text` (by default the field) to the list. */
  queueLinks(text?: string): void;
  removeQueuedLink(link: string): void;
  /** Adds the field's text and a pasted text of several links to the list at once. */
  queuePastedLinks(pasted: string): void;
  downloadAudio(): Promise<void>;
  cancelYtDlpDownload(): void;
  /** Run when the user picks the link panel: installs yt-dlp on first use, else looks for updates. */
  switchToLinkTab(): Promise<void>;
  checkForUpdate(afterFailure?: boolean): Promise<void>;
}

export interface LinkController {
  state(): LinkState;
  subscribe(listener: () => void): () => void;
  session(state: LinkState): LinkSession;
  dispose(): void;
}

const IDLE: LinkState = { audioUrl: "", queuedLinks: [], downloadingAudio: false, batch: null, ytdlpProgress: null };

export function createLinkController(services: LinkServices): LinkController {
  let state = IDLE;
  const listeners = new Set<() => void>();
  const cancelYtDlpRef = { current: false };
  let installing = false;

  function update(change: Partial<LinkState>) {
    state = { ...state, ...change };
    listeners.forEach((listener) => listener());
  }

  const stopListening = services.listenProgress((value) => {
    if (!state.downloadingAudio) return;
    const next = nextDownloadPercent(state.ytdlpProgress, value);
    if (next !== state.ytdlpProgress) update({ ytdlpProgress: next });
  });

  async function install(tag: string): Promise<boolean> {
    services.openInstallProgress();
    try {
      const path = await services.toolPath();
      if (path === null) throw new Error("yt-dlp publishes no program for this machine");
      await services.downloadFile(ytdlpDownloadArgs(await services.releasesBase(), tag, ytdlpAssetFile(path), path));
      services.writeSetting(YTDLP_VERSION_KEY, tag);
      services.writeSetting(YTDLP_DECLINED_KEY, null);
      services.writeSetting(YTDLP_LAST_CHECK_KEY, services.now());
      services.closeProgress();
      return true;
    } catch (error) {
      services.log("Failed to install yt-dlp", error);
      services.closeProgress();
      services.showError(services.errorText(error));
      return false;
    }
  }

  async function latestVersion(): Promise<string | null> {
    try {
      return await services.latestVersion();
    } catch (error) {
      services.log("Failed to fetch latest yt-dlp version", error);
      return null;
    }
  }

  async function checkForUpdate(afterFailure = false): Promise<void> {
    const checkEnabled = services.setting(CHECK_YTDLP_UPDATES_KEY);
    const lastCheck = services.setting(YTDLP_LAST_CHECK_KEY);
    if (!shouldLookUpLatestYtdlp({ checkEnabled, lastCheck, now: services.now(), afterFailure })) return;
    const latest = await latestVersion();
    if (latest === null) return;
    services.writeSetting(YTDLP_LAST_CHECK_KEY, services.now());
    const installed = services.setting(YTDLP_VERSION_KEY);
    const declined = services.setting(YTDLP_DECLINED_KEY);
    if (!shouldOfferYtdlpUpdate({ latest, installed, declined, afterFailure })) return;
    // Taking the offer closes the notice too; only a dismissal counts as declining.
    let taken = false;
    services.showUpdateOffer({
      version: latest,
      afterFailure,
      install: () => {
        taken = true;
        void install(latest);
      },
      decline: () => {
        if (!taken) services.writeSetting(YTDLP_DECLINED_KEY, latest);
      },
    });
  }

  async function switchToLinkTab(): Promise<void> {
    if (installing) return;
    installing = true;
    try {
      const path = await services.toolPath();
      if (path !== null && (await services.exists(path))) {
        services.writeSetting(HOME_TAB_KEY, "link");
        void checkForUpdate();
        return;
      }
      if (!(await services.askInstall())) return;
      const tag = ytdlpTagToInstall(await latestVersion(), services.setting(YTDLP_VERSION_KEY));
      if (await install(tag)) services.writeSetting(HOME_TAB_KEY, "link");
    } catch (error) {
      services.log("Failed to prepare yt-dlp", error);
    } finally {
      installing = false;
    }
  }

  async function downloadAudio(): Promise<void> {
    const links = pendingLinks(state.queuedLinks, state.audioUrl);
    if (links.length === 0 || state.downloadingAudio) return;
    cancelYtDlpRef.current = false;
    update({ audioUrl: "", queuedLinks: [], downloadingAudio: true });
    const paths: string[] = [];
    const failures: Array<{ url: string; error: string }> = [];
    try {
      for (const [index, url] of links.entries()) {
        if (cancelYtDlpRef.current) break;
        update({ batch: { index, total: links.length, url }, ytdlpProgress: 0 });
        try {
          const outPath = await services.tempPath("m4a");
          await services.downloadAudio(url, outPath);
          if (cancelYtDlpRef.current) break;
          paths.push(outPath);
        } catch (error) {
          if (cancelYtDlpRef.current) break;
          services.log(`download failed for ${url}`, error);
          failures.push({ url, error: services.errorText(error) });
        }
      }
    } finally {
      cancelYtDlpRef.current = false;
      update({ downloadingAudio: false, batch: null, ytdlpProgress: null });
    }
    if (paths.length > 0) {
      services.writeSetting(HOME_TAB_KEY, "file");
      try {
        await services.queuePaths(paths);
      } catch (error) {
        services.showError(services.errorText(error));
      }
    }
    if (failures.length === 0) return;
    if (paths.length === 0) {
      services.showError(failedLinksLog(failures));
      await checkForUpdate(true);
    } else {
      services.showLinksSkipped(failures.map((failure) => failure.url), links.length);
    }
  }

  function session(current: LinkState): LinkSession {
    return {
      ...current,
      pendingLinks: pendingLinks(current.queuedLinks, current.audioUrl),
      setAudioUrl: (text) => update({ audioUrl: text }),
      queueLinks: (text = state.audioUrl) => {
        if (parseLinks(text).length === 0) return;
        const next = queueLinksFromText(state.queuedLinks, text);
        update({ queuedLinks: next.list, audioUrl: next.field });
      },
      removeQueuedLink: (link) => update({ queuedLinks: state.queuedLinks.filter((entry) => entry !== link) }),
      queuePastedLinks: (pasted) => {
        const next = queueLinksFromText(state.queuedLinks, `${state.audioUrl}\n${pasted}`);
        update({ queuedLinks: next.list, audioUrl: next.field });
      },
      downloadAudio,
      cancelYtDlpDownload: () => {
        if (!state.downloadingAudio) return;
        cancelYtDlpRef.current = true;
        services.emitCancel();
      },
      switchToLinkTab,
      checkForUpdate,
    };
  }

  return {
    state: () => state,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    session,
    dispose: stopListening,
  };
}

// The program keeps its release file's name, so the path's last piece names the asset.
function ytdlpAssetFile(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}
