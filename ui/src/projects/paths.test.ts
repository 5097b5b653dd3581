import { describe, expect, it } from "vitest";
import { containingFolder, fileExtension } from "./paths";

describe("containingFolder", () => {
  it.each<[string, string]>([
    ["/home/ana/Zuvo/Hearing-20260101-090000/audio.wav", "/home/ana/Zuvo/Hearing-20260101-090000"],
    ["C:\\Users\\ana\\rec.mp3", "C:\\Users\\ana"],
    ["C:\\Users/ana\\rec.mp3", "C:\\Users/ana"],
    ["hearing.wav", "hearing.wav"],
    ["/hearing.wav", "/hearing.wav"],
    ["", ""],
  ])("%j → %j", (path, folder) => {
    expect(containingFolder(path)).toBe(folder);
  });
});

describe("fileExtension", () => {
  it.each<[string, string | null]>([
    ["/media/hearing.MP4", "MP4"],
    ["/media/hearing.final.wav", "wav"],
    ["/media/hearing", null],
    ["/media/.profile", null],
    ["/media/.hidden.ogg", "ogg"],
    ["/media/hearing.", null],
    ["/media.d/hearing", null],
    ["C:\\media.d\\hearing", null],
  ])("%j → %j", (path, ext) => {
    expect(fileExtension(path)).toBe(ext);
  });
});
