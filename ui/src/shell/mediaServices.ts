// Wrappers of the commands and shell services that the media player uses to show the media's
// folder and to save a copy of it.
import { pageBridge } from "./page";
import { callService } from "./services";

/** Shows a path in the file manager (backend `open_path`). */
export async function openPath(path: string): Promise<void> {
  await pageBridge().invoke("open_path", { path });
}

/** The backend's proposal for where a copy of `srcPath` with the extension `targetExt` goes (its `path`). */
export async function getSavePath(srcPath: string, targetExt: string): Promise<string> {
  const answer = await pageBridge().invoke<unknown>("get_save_path", { srcPath, targetExt });
  const path = typeof answer === "object" && answer !== null ? (answer as { path?: unknown }).path : undefined;
  if (typeof path !== "string" || path === "") throw new Error(`get_save_path answered no path: ${JSON.stringify(answer)}`);
  return path;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  canCreateDirectories?: boolean;
  filters?: Array<{ name: string; extensions: string[] }>;
}

/** The shell's save dialog; the chosen path, or null when cancelled. */
export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  const answer = await callService<unknown>("dialog", "save", { options });
  if (answer === null || answer === undefined) return null;
  if (typeof answer !== "string" || answer === "") throw new Error(`the save dialog answered no path: ${JSON.stringify(answer)}`);
  return answer;
}
