import { describe, expect, it } from "vitest";
import { browserPreviewDropText, DragCounter, droppedPaths } from "./fileDrag";

describe("DragCounter", () => {
  it("stays dragging across nested enters and leaves, never below zero", () => {
    const c = new DragCounter();
    expect(c.enter()).toBe(true);
    expect(c.enter()).toBe(true);
    expect(c.leave()).toBe(true);
    expect(c.leave()).toBe(false);
    expect(c.leave()).toBe(false);
    expect(c.enter()).toBe(true);
    expect(c.leave()).toBe(false);
  });

  it("resets on a drop", () => {
    const c = new DragCounter();
    c.enter();
    c.enter();
    expect(c.drop()).toBe(false);
    c.enter();
    expect(c.leave()).toBe(false);
  });
});

describe("drop payloads and texts", () => {
  it.each<[unknown, string[]]>([
    [{ paths: ["/a.mp3", 3, "/b.wav"], position: { x: 1, y: 2 } }, ["/a.mp3", "/b.wav"]],
    [{ paths: [] }, []],
    [null, []],
    ["x", []],
  ])("%j → %j", (payload, paths) => {
    expect(droppedPaths(payload)).toEqual(paths);
  });

  it("names the file the browser preview could not read", () => {
    expect(browserPreviewDropText("hearing.mp3")).toBe("Browser preview can't read “hearing.mp3” from disk. Use Browse to pick a file.");
  });
});
