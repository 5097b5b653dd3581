// Wrappers of the shell services and backend commands that exports use: binary files and the
// free name next to a media file (the save dialog and the file manager are in fileServices.ts).
import { bytesToBase64 } from "./httpStream";
import { invoke } from "./page";
import { callService } from "./services";

/** Writes a binary file (created or truncated). */
export function writeBinaryFile(path: string, bytes: Uint8Array): Promise<null> {
  return callService("fs", "write_file", { path, data: bytesToBase64(bytes) });
}

/** Backend `get_path_dst`: the first free name beside `src` with its extension replaced by `suffix` (".vtt"). */
export function freePathBeside(src: string, suffix: string): Promise<string> {
  return invoke<string>("get_path_dst", { src, suffix });
}
