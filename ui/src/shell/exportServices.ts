// Wrappers of the shell services and backend commands that exports use: the save dialog, binary
// files, the free name next to a media file and showing a path in the file manager.
import { invoke } from "./page";
import { callService } from "./services";

export interface SaveDialogOptions {
  /** The proposed folder joined with the proposed file name. */
  defaultPath?: string;
  filters?: Array<{ name: string; extensions: string[] }>;
  canCreateDirectories?: boolean;
}

/** The shell's save dialog; the chosen path, or null when cancelled. */
export async function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  const answer = await callService<unknown>("dialog", "save", { options });
  return typeof answer === "string" && answer !== "" ? answer : null;
}

function base64(bytes: Uint8Array): string {
  // In slices: one spread of a large document would overflow the argument list.
  let binary = "";
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

/** Writes a binary file (created or truncated). */
export function writeBinaryFile(path: string, bytes: Uint8Array): Promise<null> {
  return callService("fs", "write_file", { path, data: base64(bytes) });
}

/** Backend `get_path_dst`: the first free name beside `src` with its extension replaced by `suffix` (".vtt"). */
export function freePathBeside(src: string, suffix: string): Promise<string> {
  return invoke<string>("get_path_dst", { src, suffix });
}

/** Backend `open_path`: shows a file or folder in the file manager. */
export function openPath(path: string): Promise<null> {
  return invoke("open_path", { path });
}
