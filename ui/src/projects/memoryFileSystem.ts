// An in-memory folder tree with POSIX paths behind the project store's file-system interface, for
// tests: it behaves like the shell's services (rename replaces a file, mkdir fails on an existing
// folder, removing a non-empty folder needs `recursive`) and can be told to fail chosen calls, or
// to be a full disk.
import type { FolderEntry, ProjectFileSystem } from "./projectFileSystem";

export type FileOperation = "exists" | "mkdir" | "readDir" | "readTextFile" | "writeTextFile" | "rename" | "copyFile" | "remove";

type Node = { kind: "file"; text: string } | { kind: "dir" };

interface Failure {
  operation: FileOperation;
  matches: (path: string, toPath?: string) => boolean;
  remaining: number;
}

export const DOCUMENTS_FOLDER = "/home/user/Documents";

export function normalizePosix(path: string): string {
  const absolute = path.startsWith("/");
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length > 0 && parts[parts.length - 1] !== "..") parts.pop();
      else if (!absolute) parts.push("..");
      continue;
    }
    parts.push(part);
  }
  const joined = (absolute ? "/" : "") + parts.join("/");
  return joined === "" ? "." : joined;
}

const stripTrailingSlash = (path: string) => (path.length > 1 ? path.replace(/\/+$/, "") || "/" : path);

export class MemoryFileSystem implements ProjectFileSystem {
  private readonly nodes = new Map<string, Node>([["/", { kind: "dir" }]]);
  private failures: Failure[] = [];
  private full = false;
  /** Every file-system call made, as "operation path [→ target]". */
  readonly calls: string[] = [];

  /** Makes the next `times` calls of `operation` whose (first) path matches fail. */
  failOn(operation: FileOperation, path: string | ((path: string, toPath?: string) => boolean), times = Infinity): void {
    const matches = typeof path === "string" ? (p: string) => p === path : path;
    this.failures.push({ operation, matches, remaining: times });
  }

  clearFailures(): void {
    this.failures = [];
  }

  /**
   * A full disk (or room again): as on a real one, a file written or copied is created but gets
   * none of its content, and the call fails; folders, renames and removals still go through.
   */
  setFull(full: boolean): void {
    this.full = full;
  }

  private refuseContent(path: string, what: string): void {
    if (!this.full) return;
    this.nodes.set(normalizePosix(path), { kind: "file", text: "" });
    throw new Error(`${what} \`${path}\`: No space left on device (os error 28)`);
  }

  // ---- setting up and looking ----

  addFolder(path: string): void {
    const parts = normalizePosix(path).split("/").filter(Boolean);
    let current = "";
    for (const part of parts) {
      current += `/${part}`;
      const node = this.nodes.get(current);
      if (node?.kind === "file") throw new Error(`a file is in the way: ${current}`);
      if (!node) this.nodes.set(current, { kind: "dir" });
    }
  }

  addFile(path: string, text: string): void {
    const normal = normalizePosix(path);
    this.addFolder(parentOf(normal));
    this.nodes.set(normal, { kind: "file", text });
  }

  fileText(path: string): string | undefined {
    const node = this.nodes.get(normalizePosix(path));
    return node?.kind === "file" ? node.text : undefined;
  }

  has(path: string): boolean {
    return this.nodes.has(normalizePosix(path));
  }

  /** Every path below `folder` (files and folders), sorted. */
  pathsBelow(folder: string): string[] {
    const prefix = `${normalizePosix(folder)}/`;
    return [...this.nodes.keys()].filter((p) => p.startsWith(prefix)).sort();
  }

  // ---- the interface ----

  private enter(operation: FileOperation, path: string, toPath?: string): void {
    this.calls.push(toPath === undefined ? `${operation} ${path}` : `${operation} ${path} → ${toPath}`);
    const failure = this.failures.find((f) => f.operation === operation && f.remaining > 0 && f.matches(path, toPath));
    if (failure) {
      failure.remaining -= 1;
      throw new Error(`${operation} \`${path}\`: injected failure`);
    }
  }

  private node(path: string): Node | undefined {
    return this.nodes.get(normalizePosix(path));
  }

  private requireFolder(path: string, what: string): void {
    if (this.node(path)?.kind !== "dir") throw new Error(`${what} \`${path}\`: No such file or directory (os error 2)`);
  }

  private childrenOf(path: string): string[] {
    const prefix = path === "/" ? "/" : `${path}/`;
    return [...this.nodes.keys()].filter((p) => p !== path && p.startsWith(prefix));
  }

  async exists(path: string): Promise<boolean> {
    this.enter("exists", path);
    return this.node(path) !== undefined;
  }

  async mkdir(path: string, options: { recursive: boolean }): Promise<void> {
    this.enter("mkdir", path);
    const normal = normalizePosix(path);
    if (options.recursive) {
      this.addFolder(normal);
      return;
    }
    if (this.nodes.has(normal)) throw new Error(`failed to create directory \`${path}\`: File exists (os error 17)`);
    this.requireFolder(parentOf(normal), "failed to create directory");
    this.nodes.set(normal, { kind: "dir" });
  }

  async readDir(path: string): Promise<FolderEntry[]> {
    this.enter("readDir", path);
    const normal = normalizePosix(path);
    this.requireFolder(normal, "failed to read directory");
    return this.childrenOf(normal)
      .filter((p) => parentOf(p) === normal)
      .map((p) => {
        const kind = this.nodes.get(p)!.kind;
        return { name: p.slice(p.lastIndexOf("/") + 1), isDirectory: kind === "dir", isFile: kind === "file" };
      });
  }

  async readTextFile(path: string): Promise<string> {
    this.enter("readTextFile", path);
    const node = this.node(path);
    if (node?.kind !== "file") throw new Error(`failed to open file \`${path}\`: No such file or directory (os error 2)`);
    return node.text;
  }

  async writeTextFile(path: string, text: string): Promise<void> {
    this.enter("writeTextFile", path);
    const normal = normalizePosix(path);
    this.requireFolder(parentOf(normal), "failed to open file");
    if (this.nodes.get(normal)?.kind === "dir") throw new Error(`failed to open file \`${path}\`: Is a directory (os error 21)`);
    this.refuseContent(normal, "failed to write file");
    this.nodes.set(normal, { kind: "file", text });
  }

  async rename(fromPath: string, toPath: string): Promise<void> {
    this.enter("rename", fromPath, toPath);
    const from = normalizePosix(fromPath);
    const to = normalizePosix(toPath);
    const node = this.nodes.get(from);
    if (!node) throw new Error(`failed to rename \`${fromPath}\`: No such file or directory (os error 2)`);
    this.requireFolder(parentOf(to), "failed to rename to");
    if (from === to) return;
    if (to.startsWith(`${from}/`)) throw new Error(`failed to rename \`${fromPath}\`: Invalid argument (os error 22)`);
    const existing = this.nodes.get(to);
    if (existing) {
      if (existing.kind !== node.kind) throw new Error(`failed to rename to \`${toPath}\`: File exists (os error 17)`);
      if (existing.kind === "dir" && this.childrenOf(to).length > 0) throw new Error(`failed to rename to \`${toPath}\`: Directory not empty (os error 39)`);
    }
    const moved = [from, ...this.childrenOf(from)];
    const entries = moved.map((p) => [p, this.nodes.get(p)!] as const);
    for (const p of moved) this.nodes.delete(p);
    for (const [p, n] of entries) this.nodes.set(to + p.slice(from.length), n);
  }

  async copyFile(fromPath: string, toPath: string): Promise<void> {
    this.enter("copyFile", fromPath, toPath);
    const node = this.node(fromPath);
    if (node?.kind !== "file") throw new Error(`failed to copy file \`${fromPath}\`: No such file or directory (os error 2)`);
    const to = normalizePosix(toPath);
    this.requireFolder(parentOf(to), "failed to copy file to");
    this.refuseContent(to, "failed to copy file to");
    this.nodes.set(to, { kind: "file", text: node.text });
  }

  async remove(path: string, options: { recursive: boolean }): Promise<void> {
    this.enter("remove", path);
    const normal = normalizePosix(path);
    const node = this.nodes.get(normal);
    if (!node) throw new Error(`failed to remove \`${path}\`: No such file or directory (os error 2)`);
    if (normal === "/") throw new Error("failed to remove `/`: Device or resource busy (os error 16)");
    const children = this.childrenOf(normal);
    if (node.kind === "dir" && children.length > 0 && !options.recursive) {
      throw new Error(`failed to remove directory \`${path}\`: Directory not empty (os error 39)`);
    }
    for (const p of [normal, ...children]) this.nodes.delete(p);
  }

  async join(...parts: string[]): Promise<string> {
    let out = "";
    for (const part of parts) {
      if (part === "") continue;
      out = part.startsWith("/") || out === "" ? part : `${out}/${part}`;
    }
    return normalizePosix(out);
  }

  async dirname(path: string): Promise<string> {
    return parentOfOrThrow(stripTrailingSlash(path));
  }

  async basename(path: string): Promise<string> {
    const p = stripTrailingSlash(path);
    const name = p.slice(p.lastIndexOf("/") + 1);
    if (name === "" || name === "/" || name === "..") throw new Error("Couldn't get the basename");
    return name;
  }

  async normalize(path: string): Promise<string> {
    return stripTrailingSlash(normalizePosix(path));
  }

  async documentsFolder(): Promise<string> {
    return DOCUMENTS_FOLDER;
  }
}

function parentOfOrThrow(path: string): string {
  const slash = path.lastIndexOf("/");
  if (slash < 0 || path === "/") throw new Error("Couldn't get the parent directory");
  return slash === 0 ? "/" : path.slice(0, slash);
}

function parentOf(path: string): string {
  return parentOfOrThrow(path);
}
