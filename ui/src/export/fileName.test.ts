import { describe, expect, it } from "vitest";
import { exportFileName } from "./fileName";

describe("exportFileName", () => {
  it.each([
    ["interview.mp4", "vtt", "interview.vtt"],
    ["Hearing 12.MP3", "srt", "Hearing 12.srt"],
    ["clip.webm", "pdf", "clip.pdf"],
    ["notes.final", "md", "notes.final.md"],
    [".mp4", "txt", "mp4.txt"],
    ["con.wav", "txt", "_con.txt"],
    ["LPT9.notes", "txt", "_LPT9.notes.txt"],
    ["nul.", "txt", "_nul.txt"],
    ["com10", "txt", "com10.txt"],
    ["console", "txt", "console.txt"],
    ["???", "txt", "---.txt"],
    ["", "txt", "transcript.txt"],
    [" . . ", "txt", "transcript.txt"],
    ['a/b\\c?d%e*f:g|h"i<j>k', "txt", "a-b-c-d-e-f-g-h-i-j-k.txt"],
    ["line\u0000one\ttwo  three \u00a0 four\n", "txt", "lineonetwo three four.txt"],
    ["  ..Minutes..  ", "txt", "Minutes.txt"],
    ["Audiencia: Pérez", "html", "Audiencia- Pérez.html"],
    ["جلسة الاستماع.m4a", "json", "جلسة الاستماع.json"],
    ["x".repeat(130), "txt", `${"x".repeat(120)}.txt`],
    ["\u{1F600}".repeat(121), "txt", `${"\u{1F600}".repeat(120)}.txt`],
    ["minutes", ".PDF", "minutes.pdf"],
    ["minutes", "..tar.gz", "minutes.targz"],
    ["minutes", "", "minutes.txt"],
    ["minutes", "...", "minutes.txt"],
    ["minutes", "m4a!", "minutes.m4a"],
  ])("%j with %j is %j", (name, extension, fileName) => {
    expect(exportFileName(name, extension)).toBe(fileName);
  });
});
