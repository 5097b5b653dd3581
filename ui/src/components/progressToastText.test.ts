import { describe, expect, it } from "vitest";
import { progressToastDescription, progressToastTitle } from "./progressToastText";

describe("progress toast texts", () => {
  it("titles with the message, or the fallback when it is empty", () => {
    expect(progressToastTitle("Installing yt-dlp", "Loading...")).toBe("Installing yt-dlp");
    expect(progressToastTitle("", "Loading...")).toBe("Loading...");
  });

  it.each<[number | null, string | undefined]>([
    [null, undefined],
    [0, "0%"],
    [41.5, "42%"],
    [99.4, "99%"],
    [Number.NaN, undefined],
  ])("describes progress %s as %s", (progress, text) => {
    expect(progressToastDescription(progress)).toBe(text);
  });
});
