// The backend calls of link transcription: downloading a file (the yt-dlp program), extracting a
// page's audio with yt-dlp and its progress and cancel events, the latest yt-dlp release, and
// where the program lives on this machine.
import type { Unlisten } from "./bridge";
import { joinPaths } from "./fileServices";
import { osArch, osPlatform, resolveAppFolder } from "./frameServices";
import { emit, invoke, listen } from "./page";
import { pathExists } from "./settingsServices";
import { ytdlpAssetName, type ExecutableDownloadArgs } from "./ytdlpRelease";

export const YTDLP_PROGRESS_EVENT = "ytdlp-progress";
export const YTDLP_CANCEL_EVENT = "ytdlp-cancel";

/** Downloads `url` in place of the file at `path`, verified against the release's sums. */
export function downloadFile(args: ExecutableDownloadArgs): Promise<null> {
  return invoke<null>("download_file", { ...args });
}

/** Extracts the audio of the page at `url` into `outPath` (m4a); answers also when cancelled. */
export function downloadAudio(url: string, outPath: string): Promise<null> {
  return invoke<null>("download_audio", { url, outPath });
}

/** The tag of the latest yt-dlp release. */
export function getLatestYtdlpVersion(): Promise<string> {
  return invoke<string>("get_latest_ytdlp_version");
}

/** A new path with the extension `ext` in the day's working folder. */
export function getTempPath(ext: string): Promise<string> {
  return invoke<string>("get_temp_path", { ext });
}

/** Stops the running "download_audio". */
export function cancelYtdlpDownload(): Promise<void> {
  return emit(YTDLP_CANCEL_EVENT, null);
}

export function listenYtdlpProgress(handler: (percent: unknown) => void): Unlisten {
  return listen<unknown>(YTDLP_PROGRESS_EVENT, (event) => handler(event.payload));
}

/** The program's file in the local data folder, or null when yt-dlp publishes none for this machine. */
export async function ytdlpToolPath(): Promise<string | null> {
  const [platform, arch] = await Promise.all([osPlatform(), osArch()]);
  const asset = ytdlpAssetName(platform, arch);
  if (asset === null) return null;
  return joinPaths(await resolveAppFolder("AppLocalData"), asset);
}

export function fileExists(path: string): Promise<boolean> {
  return pathExists(path);
}

export { askWithButtons } from "./settingsServices";
