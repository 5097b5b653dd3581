import { beforeEach, describe, expect, it, vi } from "vitest";
import { deleteAllProjects, listProjects, projectsFolderInEffect, type ProjectsFileSystem } from "./projectsFolder";

// A file tree in memory with the semantics of the shell's file-system service: listing a missing
// folder fails, removing a folder with entries needs `recursive`, removing takes the whole subtree.
class MemoryTree implements ProjectsFileSystem {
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

const root = "/home/u/Documents";
const projects = `${root}/Zuvo`;
let tree: MemoryTree;

beforeEach(() => {
  tree = new MemoryTree();
  tree.add(projects, "dir");
});

function project(name: string) {
  tree.add(`${projects}/${name}/transcript.zuvo.json`, "file");
  tree.add(`${projects}/${name}/audio.m4a`, "file");
}
const basename = (p: string) => p.slice(p.lastIndexOf("/") + 1);

describe("projects folder in effect", () => {
  it.each([
    ["/data/projects", "/home/u/Documents/Zuvo", "/data/projects"],
    [null, "/home/u/Documents/Zuvo", "/home/u/Documents/Zuvo"],
    ["  ", "/home/u/Documents/Zuvo", "/home/u/Documents/Zuvo"],
    [undefined, "", ""],
  ])("setting %j with default %j is %j", (setting, fallback, expected) => {
    expect(projectsFolderInEffect(setting, fallback)).toBe(expected);
  });
});

describe("listing", () => {
  it("counts project folders and flat files, nothing else", async () => {
    project("Hearing-20240105-093000");
    project("Appeal-2-20240105-093000");
    tree.add(`${projects}/notes-20230101-120000.zuvo.json`, "file");
    tree.add(`${projects}/transcript.zuvo.json`, "file");
    tree.add(`${projects}/half-made-20240101-000000`, "dir"); // no metadata file yet
    tree.add(`${projects}/Hearing.vtt`, "file");
    tree.add(`${projects}/x.zuvo.json.tmp-1-1`, "file");
    const listed = await listProjects(tree, projects);
    expect(listed.map((p) => [basename(p.removes), p.kind]).sort()).toEqual([
      ["Appeal-2-20240105-093000", "folder"],
      ["Hearing-20240105-093000", "folder"],
      ["notes-20230101-120000.zuvo.json", "file"],
      ["transcript.zuvo.json", "file"],
    ]);
  });

  it("a missing or unnamed folder lists as empty and is not created", async () => {
    const missing = `${root}/nowhere`;
    expect(await listProjects(tree, missing)).toEqual([]);
    expect(await listProjects(tree, "")).toEqual([]);
    expect(await tree.exists(missing)).toBe(false);
  });

  it("a failing listing counts as no projects", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const broken: ProjectsFileSystem = {
      readDir: () => Promise.reject(new Error("denied")),
      exists: (p) => tree.exists(p),
      remove: (p, o) => tree.remove(p, o),
    };
    project("Hearing-20240105-093000");
    expect(await listProjects(broken, projects)).toEqual([]);
  });
});

describe("deleting all projects", () => {
  it("removes the projects and keeps the folder and everything else in it", async () => {
    project("Hearing-20240105-093000");
    project("Appeal-20240106-093000");
    tree.add(`${projects}/old-20230101-120000.zuvo.json`, "file");
    tree.add(`${projects}/transcript.zuvo.json`, "file");
    tree.add(`${projects}/Hearing.vtt`, "file");
    tree.add(`${projects}/exports`, "dir");
    tree.add(`${projects}/exports/a.txt`, "file");
    tree.add(`${root}/outside.zuvo.json`, "file");

    expect(await deleteAllProjects(tree, projects)).toEqual({ deleted: 4, failed: 0 });
    expect(tree.list(projects)).toEqual(["Hearing.vtt", "exports"]);
    expect(tree.list(`${projects}/exports`)).toEqual(["a.txt"]);
    expect(await tree.exists(`${root}/outside.zuvo.json`)).toBe(true);
  });

  it("a project that can't be removed is counted as failed and the rest still go", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    project("A-20240101-000000");
    project("B-20240102-000000");
    project("C-20240103-000000");
    const stuck = `${projects}/B-20240102-000000`;
    const refusing: ProjectsFileSystem = {
      readDir: (p) => tree.readDir(p),
      exists: (p) => tree.exists(p),
      remove: (p, o) => (p === stuck ? Promise.reject(new Error("busy")) : tree.remove(p, o)),
    };
    expect(await deleteAllProjects(refusing, projects)).toEqual({ deleted: 2, failed: 1 });
    expect(tree.list(projects)).toEqual(["B-20240102-000000"]);
  });

  it("an empty folder deletes nothing", async () => {
    expect(await deleteAllProjects(tree, projects)).toEqual({ deleted: 0, failed: 0 });
    expect(await tree.exists(projects)).toBe(true);
  });
});
