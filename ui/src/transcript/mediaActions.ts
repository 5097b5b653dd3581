// The media player's two file actions with their services passed in: showing the media's folder
// and saving a copy of the media elsewhere. They answer an outcome; the player turns it into its
// toasts.
import { containingFolder, fileExtension } from "../projects/paths";
import { saveCopyDialogOptions, type SaveCopyDialogOptions } from "./playerControls";

export interface MediaFileServices {
  /** Backend `open_path`. */
  openPath(path: string): Promise<void>;
  /** Backend `get_save_path` {srcPath, targetExt}: the proposed path of a copy. */
  getSavePath(srcPath: string, targetExt: string): Promise<string>;
  /** The shell's save dialog; null when cancelled. */
  saveDialog(options: SaveCopyDialogOptions): Promise<string | null>;
  copyFile(from: string, to: string): Promise<void>;
}

/** Shows the media's folder; false when that failed (the player then says it could not open it). */
export async function showMediaFolder(services: Pick<MediaFileServices, "openPath">, mediaPath: string): Promise<boolean> {
  try {
    await services.openPath(containingFolder(mediaPath));
    return true;
  } catch (error) {
    console.error("failed to open the media folder:", error);
    return false;
  }
}

export type SaveCopyOutcome = { kind: "saved"; path: string } | { kind: "cancelled" } | { kind: "failed" };

/**
 * Saves a copy of the media where the user chooses: the dialog proposes the backend's path (the
 * media path itself when that fails) and filters by the media's extension when it has one.
 */
export async function saveMediaCopy(services: Omit<MediaFileServices, "openPath">, mediaPath: string): Promise<SaveCopyOutcome> {
  const extension = fileExtension(mediaPath);
  let proposed = mediaPath;
  try {
    proposed = await services.getSavePath(mediaPath, extension ?? "");
  } catch (error) {
    console.warn("failed to propose a path for the media copy:", error);
  }
  try {
    const chosen = await services.saveDialog(saveCopyDialogOptions(proposed, extension));
    if (chosen === null) return { kind: "cancelled" };
    await services.copyFile(mediaPath, chosen);
    return { kind: "saved", path: chosen };
  } catch (error) {
    console.error("failed to save a copy of the media:", error);
    return { kind: "failed" };
  }
}
