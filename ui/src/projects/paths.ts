// Folder and extension of a media or project path, written with either separator.
import { lastPathComponent } from "./projectFormat";

/**
 * The folder that holds a path: the text before its last "/" or "\". A path without a separator,
 * or whose only separator is its first character, is answered as it is.
 */
export function containingFolder(path: string): string {
  const separator = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return separator <= 0 ? path : path.slice(0, separator);
}

/**
 * The text after the last dot of a path's file name; null when the name has no dot, starts with
 * its only dot (".profile") or ends with the dot.
 */
export function fileExtension(path: string): string | null {
  const name = lastPathComponent(path);
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1);
}
