import { beforeEach, describe, expect, it, vi } from "vitest";
import { saveMediaCopy, showMediaFolder, type MediaFileServices } from "./mediaActions";
import type { SaveCopyDialogOptions } from "./playerControls";

const fail = (message: string) => () => Promise.reject(new Error(message));

interface Script {
  proposal?: () => Promise<string>;
  answer?: () => Promise<string | null>;
  copy?: () => Promise<void>;
}

function services(script: Script = {}) {
  const asked: SaveCopyDialogOptions[] = [];
  const copies: Array<[string, string]> = [];
  const opened: string[] = [];
  const api: MediaFileServices = {
    openPath: async (path) => void opened.push(path),
    getSavePath: script.proposal ?? (async (src) => `/home/ana/Documents/${src.split("/").pop()}`),
    saveDialog: async (options) => {
      asked.push(options);
      return script.answer ? script.answer() : "/home/ana/Desktop/copy.wav";
    },
    copyFile: async (from, to) => {
      if (script.copy) await script.copy();
      copies.push([from, to]);
    },
  };
  return { api, asked, copies, opened };
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("saveMediaCopy", () => {
  it("proposes the backend's path with the media's extension and copies to the chosen path", async () => {
    const s = services();
    expect(await saveMediaCopy(s.api, "/p/Hearing/audio.wav")).toEqual({ kind: "saved", path: "/home/ana/Desktop/copy.wav" });
    expect(s.asked).toEqual([
      { defaultPath: "/home/ana/Documents/audio.wav", canCreateDirectories: true, filters: [{ name: "", extensions: ["wav"] }] },
    ]);
    expect(s.copies).toEqual([["/p/Hearing/audio.wav", "/home/ana/Desktop/copy.wav"]]);
  });

  it("offers a file without extension without a filter, under the proposed path", async () => {
    const s = services();
    await saveMediaCopy(s.api, "/rec/hearing");
    expect(s.asked).toEqual([{ defaultPath: "/home/ana/Documents/hearing", canCreateDirectories: true }]);
  });

  it("falls back to the media path when no path is proposed", async () => {
    const s = services({ proposal: fail("no documents folder") });
    expect((await saveMediaCopy(s.api, "/rec/take.mp3")).kind).toBe("saved");
    expect(s.asked[0].defaultPath).toBe("/rec/take.mp3");
  });

  it.each<[string, Script, "cancelled" | "failed"]>([
    ["cancelling the dialog ends silently", { answer: async () => null }, "cancelled"],
    ["a dialog that fails", { answer: fail("no dialog here") }, "failed"],
    ["a copy that fails", { copy: fail("disk full") }, "failed"],
  ])("%s", async (_name, script, kind) => {
    const s = services(script);
    expect(await saveMediaCopy(s.api, "/rec/take.mp3")).toEqual({ kind });
  });
});

describe("showMediaFolder", () => {
  it.each<[string, string]>([
    ["/p/Hearing/audio.wav", "/p/Hearing"],
    ["take.wav", "take.wav"],
  ])("opens the folder of %j", async (media, folder) => {
    const s = services();
    expect(await showMediaFolder(s.api, media)).toBe(true);
    expect(s.opened).toEqual([folder]);
  });

  it("answers false when the folder cannot be opened", async () => {
    expect(await showMediaFolder({ openPath: fail("no file manager") }, "/p/a.wav")).toBe(false);
  });
});
