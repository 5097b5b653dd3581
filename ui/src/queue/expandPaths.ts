// Turns what the user gives (dropped or picked paths, downloaded files) into queue items: media files
// as they are, anything else taken for a folder and listed for its media.
import { MEDIA_EXTENSIONS, endsWithMediaExtension, type JobSource, type QueueItem } from "./queueState";

export interface ExpandServices {
  globFiles(folder: string, patterns: readonly string[], recursive: boolean): Promise<string[]>;
  baseName(path: string): Promise<string> | string;
  /** Whether folders are listed with their sub-folders. */
  includeSubFolders(): boolean;
  /** True while a folder is being listed. */
  setCollectingFolder?(collecting: boolean): void;
}

const fallbackBaseName = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

async function itemFor(path: string, source: JobSource, services: ExpandServices): Promise<QueueItem> {
  let name: string;
  try {
    name = await services.baseName(path);
  } catch {
    name = fallbackBaseName(path);
  }
  return { name, path, source };
}

/** The items of `paths` in order; a folder that cannot be listed stays an item of its own (rejected later). */
export async function expandPaths(paths: readonly string[], source: JobSource, services: ExpandServices): Promise<QueueItem[]> {
  const items: QueueItem[] = [];
  for (const path of paths) {
    if (endsWithMediaExtension(path)) {
      items.push(await itemFor(path, source, services));
      continue;
    }
    services.setCollectingFolder?.(true);
    try {
      const found = await services.globFiles(path, MEDIA_EXTENSIONS, services.includeSubFolders());
      for (const file of found) items.push(await itemFor(file, source, services));
    } catch {
      items.push(await itemFor(path, source, services));
    } finally {
      services.setCollectingFolder?.(false);
    }
  }
  return items;
}

export interface BrowseServices {
  pickMediaPaths(extensions: readonly string[]): Promise<string[] | null>;
  openFilesDialog(filterName: string, extensions: readonly string[]): Promise<unknown>;
}

/** The filter name of the open-file dialog. */
export const MEDIA_FILTER_NAME = "Audio or Video files";

const pathList = (answer: unknown): string[] => {
  const list = Array.isArray(answer) ? answer : [answer];
  return list.filter((path): path is string => typeof path === "string" && path !== "");
};

/**
 * The media the user picks: the platform's picker when it has one, else the shell's open-file
 * dialog. Null when the user cancelled.
 */
export async function browseMedia(services: BrowseServices): Promise<string[] | null> {
  const picked = await services.pickMediaPaths(MEDIA_EXTENSIONS).catch(() => null);
  if (picked) return picked.length > 0 ? picked : null;
  const chosen = pathList(await services.openFilesDialog(MEDIA_FILTER_NAME, MEDIA_EXTENSIONS));
  return chosen.length > 0 ? chosen : null;
}
