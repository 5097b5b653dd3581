import { describe, expect, it } from "vitest";
import { browseMedia, expandPaths, type ExpandServices } from "./expandPaths";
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

describe("browsing for media", () => {
  it.each<[string, () => Promise<string[] | null>, unknown, string[] | null, boolean]>([
    ["the platform picker answers", async () => ["/a.mp3"], null, ["/a.mp3"], false],
    ["no platform picker, one file chosen", async () => null, "/b.wav", ["/b.wav"], true],
    ["the picker fails, several chosen", async () => { throw new Error("none"); }, ["/b.wav", "/c.mp4"], ["/b.wav", "/c.mp4"], true],
    ["the dialog is cancelled", async () => null, null, null, true],
  ])("%s", async (_name, picker, dialogAnswer, expected, dialogOpened) => {
    const dialog: Array<[string, readonly string[]]> = [];
    const paths = await browseMedia({
      pickMediaPaths: picker,
      openFilesDialog: async (name, extensions) => (dialog.push([name, extensions]), dialogAnswer),
    });
    expect(paths).toEqual(expected);
    expect(dialog).toEqual(dialogOpened ? [["Audio or Video files", MEDIA_EXTENSIONS]] : []);
  });
});
