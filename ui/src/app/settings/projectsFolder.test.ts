import { describe, expect, it } from "vitest";
import { projectsFolderInEffect } from "./projectsFolder";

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
