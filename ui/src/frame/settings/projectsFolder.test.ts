import { beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryTree } from "./memoryTree.testSupport";
import { deleteAllProjects, listProjects, projectsFolderInEffect, type ProjectsFileSystem } from "./projectsFolder";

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
