import { describe, expect, it } from "vitest";
import { expandPaths, type ExpandServices } from "./expandPaths";
import { MEDIA_EXTENSIONS } from "./queueState";

function services(folders: Record<string, string[] | Error>, includeSubFolders = false) {
  const globbed: Array<[string, readonly string[], boolean]> = [];
  const collecting: boolean[] = [];
  const fake: ExpandServices = {
    globFiles: async (folder, patterns, recursive) => {
      globbed.push([folder, patterns, recursive]);
      const found = folders[folder];
      if (found instanceof Error || found === undefined) throw found ?? new Error("not a folder");
      return found;
    },
    baseName: (path) => path.split("/").pop()!,
    includeSubFolders: () => includeSubFolders,
    setCollectingFolder: (value) => void collecting.push(value),
  };
  return { fake, globbed, collecting };
}

describe("expanding what the user gives", () => {
  it("keeps media files, lists folders for their media in order, and keeps an unlistable folder as itself", async () => {
    const { fake, globbed, collecting } = services({ "/rec": ["/rec/b.wav", "/rec/sub/c.MP4"], "/broken": new Error("denied") }, true);
    const items = await expandPaths(["/in/a.MP3", "/rec", "/broken"], "file", fake);
    expect(items).toEqual([
      { name: "a.MP3", path: "/in/a.MP3", source: "file" },
      { name: "b.wav", path: "/rec/b.wav", source: "file" },
      { name: "c.MP4", path: "/rec/sub/c.MP4", source: "file" },
      { name: "broken", path: "/broken", source: "file" },
    ]);
    expect(globbed).toEqual([["/rec", MEDIA_EXTENSIONS, true], ["/broken", MEDIA_EXTENSIONS, true]]);
    expect(collecting).toEqual([true, false, true, false]);
  });

  it("a text file is taken for a folder, whose listing finds no media", async () => {
    const { fake } = services({ "/in/notes.txt": [] });
    expect(await expandPaths(["/in/notes.txt"], "url", fake)).toEqual([]);
  });
});
