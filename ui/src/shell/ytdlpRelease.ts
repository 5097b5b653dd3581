// Installing and updating the yt-dlp tool: which release file fits this machine, where it is
// downloaded from, how release tags compare and when to look for a newer one.

/** Installed when the latest release cannot be looked up and none is installed yet. */
export const YTDLP_FALLBACK_TAG = "2026.08.19";

/** The latest release is looked up at most once a week, except after a failed download. */
export const YTDLP_UPDATE_CHECK_INTERVAL_MS = 604_800_000;

// Release asset by "<platform>-<processor>" as the shell's operating-system service reports them;
// the file keeps the asset's name in the local data folder.
const assetNames = new Map<string, string>([
  ["windows-x86_64", "yt-dlp.exe"],
  ["windows-aarch64", "yt-dlp_arm64.exe"],
  ["linux-x86_64", "yt-dlp_linux"],
  ["linux-aarch64", "yt-dlp_linux_aarch64"],
  ["macos-x86_64", "yt-dlp_macos"],
  ["macos-aarch64", "yt-dlp_macos"],
]);

/** The release file for this machine, or null when the project publishes none for it. */
export function ytdlpAssetName(platform: string, arch: string): string | null {
  return assetNames.get(`${platform}-${arch}`) ?? null;
}

// A tag comes from the release service and becomes part of a download address; anything but a
// plain name (digits, letters, dots, hyphens, underscores) could point elsewhere on the server.
const plainTag = /^[A-Za-z0-9._-]+$/;

// `downloadBase` is the deployment's LEXORA_RELEASES_DOWNLOAD, null when it is not set.
function releaseFolder(downloadBase: string | null, tag: string): string {
  const base = (downloadBase ?? "").trim().replace(/\/+$/, "");
  if (base === "") throw new Error("The release download address is not set (LEXORA_RELEASES_DOWNLOAD)");
  if (!plainTag.test(tag) || tag === "." || tag === "..") throw new Error(`Not a yt-dlp release tag: ${JSON.stringify(tag)}`);
  return `${base}/yt-dlp/yt-dlp/releases/download/${tag}`;
}

/** Where a release file is downloaded: the base, the project's release path, the tag and the file. */
export function ytdlpReleaseUrl(downloadBase: string | null, tag: string, asset: string): string {
  return `${releaseFolder(downloadBase, tag)}/${asset}`;
}

/** The release's list of SHA-256 sums, which the backend checks the downloaded program against. */
export function ytdlpChecksumsUrl(downloadBase: string | null, tag: string): string {
  return `${releaseFolder(downloadBase, tag)}/SHA2-256SUMS`;
}

/** The arguments of "download_file" for a program: verified against its release's sums, then made executable. */
export interface ExecutableDownloadArgs {
  url: string;
  path: string;
  checksumsUrl: string;
  executable: true;
}

export function ytdlpDownloadArgs(
  downloadBase: string | null,
  tag: string,
  asset: string,
  path: string,
): ExecutableDownloadArgs {
  return {
    url: ytdlpReleaseUrl(downloadBase, tag, asset),
    path,
    checksumsUrl: ytdlpChecksumsUrl(downloadBase, tag),
    executable: true,
  };
}

/** The tag to install: the latest, else the one installed before, else the fallback. */
export function ytdlpTagToInstall(latest: string | null, stored: string | null): string {
  return latest ?? stored ?? YTDLP_FALLBACK_TAG;
}

// The leading decimal digits of a piece of a tag, without leading zeros; null when it has none.
function numericPiece(piece: string): string | null {
  const digits = /^\d+/.exec(piece)?.[0];
  return digits === undefined ? null : digits.replace(/^0+(?=\d)/, "");
}

// Compares digit strings by value, however long they are.
function compareDigits(a: string, b: string): number {
  if (a.length !== b.length) return a.length - b.length;
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * Whether `candidate` is a later release than `reference`, comparing the dot-separated numbers in
 * order (a missing one counts as 0). A candidate that is not all numbers is never newer; a missing
 * or non-numeric reference is older than any numeric candidate.
 */
export function isNewerTag(candidate: string, reference: string | null | undefined): boolean {
  const mine = candidate.split(".").map(numericPiece);
  if (mine.some((piece) => piece === null)) return false;
  if (reference === null || reference === undefined) return true;
  const theirs = reference.split(".").map(numericPiece);
  if (theirs.some((piece) => piece === null)) return true;
  for (let i = 0; i < Math.max(mine.length, theirs.length); i++) {
    const order = compareDigits(mine[i] ?? "0", theirs[i] ?? "0");
    if (order !== 0) return order > 0;
  }
  return false;
}

export interface UpdateCheckInput {
  checkEnabled: boolean;
  /** ms since the epoch of the last successful look-up, 0 when there was none. */
  lastCheck: number;
  now: number;
  /** The check follows a download in which every link failed. */
  afterFailure: boolean;
}

/** Whether to look up the latest release now. */
export function shouldLookUpLatestYtdlp({ checkEnabled, lastCheck, now, afterFailure }: UpdateCheckInput): boolean {
  if (!checkEnabled) return false;
  return afterFailure || now - lastCheck >= YTDLP_UPDATE_CHECK_INTERVAL_MS;
}

export interface UpdateOfferInput {
  latest: string;
  installed: string | null;
  declined: string | null;
  afterFailure: boolean;
}

/**
 * Whether to offer the latest release: it must be newer than the installed one, and newer than the
 * one the user turned down unless a failed download makes the offer worth repeating.
 */
export function shouldOfferYtdlpUpdate({ latest, installed, declined, afterFailure }: UpdateOfferInput): boolean {
  return isNewerTag(latest, installed) && (afterFailure || isNewerTag(latest, declined));
}
