// Test support: a file tree in memory for the settings dialog's tests.

// A file tree in memory with the semantics of the shell's file-system service: listing a missing
// folder fails, removing a folder with entries needs `recursive`, removing takes the whole subtree.
export class MemoryTree {
  nodes = new Map<string, "dir" | "file">([["/", "dir"]]);
  add(p: string, kind: "dir" | "file") {
    const parts = p.split("/").filter(Boolean);
    for (let i = 1; i < parts.length; i++) this.nodes.set("/" + parts.slice(0, i).join("/"), "dir");
    this.nodes.set(p, kind);
  }
  children(p: string) {
    return [...this.nodes.keys()].filter((k) => k !== p && k.startsWith(p + "/") && !k.slice(p.length + 1).includes("/"));
  }
  async readDir(p: string) {
    if (this.nodes.get(p) !== "dir") throw new Error(`failed to read directory \`${p}\``);
    return this.children(p).map((c) => ({
      name: c.slice(p.length + 1),
      isDirectory: this.nodes.get(c) === "dir",
      isFile: this.nodes.get(c) === "file",
    }));
  }
  async exists(p: string) {
    return this.nodes.has(p);
  }
  async remove(p: string, { recursive }: { recursive: boolean }) {
    if (!this.nodes.has(p)) throw new Error(`failed to remove \`${p}\``);
    const below = [...this.nodes.keys()].filter((k) => k.startsWith(p + "/"));
    if (below.length > 0 && !recursive) throw new Error(`failed to remove directory \`${p}\``);
    for (const k of [p, ...below]) this.nodes.delete(k);
  }
  list(p: string) {
    return this.children(p).map((c) => c.slice(p.length + 1)).sort();
  }
}

