// Wrappers of the shell services and backend commands that exports use: binary files and the
// free name next to a media file (the save dialog and the file manager are in fileServices.ts).
import { invoke } from "./page";
import { callService } from "./services";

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
