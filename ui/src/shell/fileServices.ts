// Wrappers of the shell's file and path services used for transcript projects, the save dialog
// and showing a path in the file manager (the listing, existence and removal wrappers live in
// settingsServices.ts).
import { invoke } from "./page";
import { callService } from "./services";

export function makeDirectory(path: string, options: { recursive: boolean }): Promise<null> {
  return callService("fs", "mkdir", { path, options });
}
/** Reads a UTF-8 text file. */
export function readTextFile(path: string): Promise<string> {
  return callService<string>("fs", "read_text_file", { path });
}
/** Writes a text file (created or truncated). */
export function writeTextFile(path: string, data: string): Promise<null> {
  return callService("fs", "write_text_file", { path, data });
}
/** Renames a file or folder; a file replaces an existing file. */
export function renamePath(fromPath: string, toPath: string): Promise<null> {
  return callService("fs", "rename", { fromPath, toPath });
}
/** Copies a file on the application's side (the bytes never reach the page); replaces the target. */
export function copyFile(fromPath: string, toPath: string): Promise<null> {
  return callService("fs", "copy_file", { fromPath, toPath });
}

/** The parts joined and normalised ("." and ".." removed; an absolute part starts over). */
export function joinPaths(...paths: string[]): Promise<string> {
  return callService<string>("path", "join", { paths });
}
/** The parent folder; rejects for a path without one. */
export function parentFolder(path: string): Promise<string> {
  return callService<string>("path", "dirname", { path });
}
/** The last component of a path. */
export function baseName(path: string): Promise<string> {
  return callService<string>("path", "basename", { path });
}
/** "." and ".." removed lexically. */
export function normalizePath(path: string): Promise<string> {
  return callService<string>("path", "normalize", { path });
}
/** A well-known folder of the user ("Document", "Download", …), joined with `path` when given. */
export function resolveDirectory(directory: string, path?: string): Promise<string> {
  return callService<string>("path", "resolve_directory", path === undefined ? { directory } : { directory, path });
}

export interface SaveDialogOptions {
  /** The proposed folder joined with the proposed file name. */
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

/** Shows a file or folder in the file manager (backend `open_path`). */
export async function openPath(path: string): Promise<void> {
  await invoke("open_path", { path });
}
