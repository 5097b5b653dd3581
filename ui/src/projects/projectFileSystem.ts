// The file and path operations the project store needs: the shell's services in the application,
// an in-memory folder tree in tests.
import { baseName, copyFile, joinPaths, makeDirectory, normalizePath, parentFolder, readTextFile, renamePath, resolveDirectory, writeTextFile } from "../shell/fileServices";
import { pathExists, readDir, removePath } from "../shell/settingsServices";

export interface FolderEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
}

export interface ProjectFileSystem {
  exists(path: string): Promise<boolean>;
  /** Not recursive: fails when the folder exists or its parent is missing. */
  mkdir(path: string, options: { recursive: boolean }): Promise<void>;
  readDir(path: string): Promise<FolderEntry[]>;
  readTextFile(path: string): Promise<string>;
  writeTextFile(path: string, text: string): Promise<void>;
  /** Replaces an existing target file. */
  rename(fromPath: string, toPath: string): Promise<void>;
  /** Copies without passing the bytes through the page; replaces an existing target. */
  copyFile(fromPath: string, toPath: string): Promise<void>;
  /** Removes a file, or a folder (with its content only when `recursive`). */
  remove(path: string, options: { recursive: boolean }): Promise<void>;

  /** Joined and normalised; an absolute part starts over. */
  join(...parts: string[]): Promise<string>;
  /** Rejects for a path without a parent. */
  dirname(path: string): Promise<string>;
  basename(path: string): Promise<string>;
  normalize(path: string): Promise<string>;
  /** The user's documents folder. */
  documentsFolder(): Promise<string>;
}

const done = async (call: Promise<unknown>) => {
  await call;
};

export const shellProjectFileSystem: ProjectFileSystem = {
  exists: pathExists,
  mkdir: (path, options) => done(makeDirectory(path, options)),
  readDir,
  readTextFile,
  writeTextFile: (path, text) => done(writeTextFile(path, text)),
  rename: (fromPath, toPath) => done(renamePath(fromPath, toPath)),
  copyFile: (fromPath, toPath) => done(copyFile(fromPath, toPath)),
  remove: (path, options) => done(removePath(path, options)),
  join: (...parts) => joinPaths(...parts),
  dirname: parentFolder,
  basename: baseName,
  normalize: normalizePath,
  documentsFolder: () => resolveDirectory("Document"),
};
