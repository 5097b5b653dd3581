import { describe, expect, it } from "vitest";
import {
  isNewerTag,
  shouldLookUpLatestYtdlp,
  shouldOfferYtdlpUpdate,
  ytdlpAssetName,
  ytdlpChecksumsUrl,
  ytdlpDownloadArgs,
  ytdlpTagToInstall,
  type UpdateOfferInput,
} from "./ytdlpRelease";

describe("isNewerTag", () => {
  it.each<[string, string | null | undefined, boolean]>([
    ["2024.10.07", "2024.9.30", true], // by number, not by text
    ["2024.9.30", "2024.10.07", false],
    ["2025.10.2", "2025.9.30", true],
    ["2024.10.07", "2024.10.07", false],
    ["2024.10.7", "2024.10.07", false], // leading zeros do not count
    ["2024.10.07.1", "2024.10.07", true], // a missing piece counts as 0
    ["2024.10.07", "2024.10.07.1", false],
    ["2024.10.07.0", "2024.10.07", false],
    ["2024.10.08rc1", "2024.10.07", true], // each piece counts by its leading digits
    ["2024.10.07rc1", "2024.10.07", false],
    ["2024.10.07", null, true],
    ["2024.10.07", undefined, true],
    ["2024.10.07", "nightly", true], // a reference that is not all numbers is older
    ["2024.10.07", "2025.x.1", true],
    ["2024.10.07", "", true],
    ["nightly", null, false], // a candidate that is not all numbers is never newer
    ["2025.x.1", "2024.10.07", false],
    ["2025..1", "2024.10.07", false],
    ["", null, false],
    ["-2025.1.1", "2024.1.1", false],
    ["99999999999999999999.1", "99999999999999999998.9", true], // beyond exact floating point
  ])("%j newer than %j: %s", (candidate, reference, newer) => {
    expect(isNewerTag(candidate, reference)).toBe(newer);
  });
});

describe("when to look for a new release", () => {
  const week = 604_800_000;
  const now = 1_800_000_000_000;
  it.each<[boolean, number, boolean, boolean]>([
    [true, 0, false, true], // never checked
    [true, now - week, false, true],
    [true, now - week + 1, false, false],
    [true, now - 1000, true, true], // after a failed download the week does not matter
    [false, 0, false, false], // switched off: neither the weekly check
    [false, 0, true, false], // nor the one after a failure
  ])("enabled %s, last check %s, after failure %s → %s", (checkEnabled, lastCheck, afterFailure, expected) => {
    expect(shouldLookUpLatestYtdlp({ checkEnabled, lastCheck, now, afterFailure })).toBe(expected);
  });

  it.each<[Omit<UpdateOfferInput, "latest">, boolean]>([
    [{ installed: "2026.08.19", declined: null, afterFailure: false }, false], // up to date
    [{ installed: "2026.08.19", declined: null, afterFailure: true }, false],
    [{ installed: "2026.01.02", declined: null, afterFailure: false }, true],
    [{ installed: "2026.01.02", declined: "2026.08.19", afterFailure: false }, false], // turned down
    [{ installed: "2026.01.02", declined: "2026.08.19", afterFailure: true }, true], // offered again after a failure
    [{ installed: "2026.01.02", declined: "2026.05.01", afterFailure: false }, true], // newer than the one turned down
    [{ installed: "custom-build", declined: null, afterFailure: false }, true],
    [{ installed: null, declined: null, afterFailure: false }, true],
  ])("latest 2026.08.19 with %j → offer %s", (input, expected) => {
    expect(shouldOfferYtdlpUpdate({ latest: "2026.08.19", ...input })).toBe(expected);
  });

  it("installs the latest tag, else the installed one, else the fallback", () => {
    expect(ytdlpTagToInstall("2026.09.01", "2026.01.02")).toBe("2026.09.01");
    expect(ytdlpTagToInstall(null, "2026.01.02")).toBe("2026.01.02");
    expect(ytdlpTagToInstall(null, null)).toBe("2026.08.19");
  });
});

describe("the release file", () => {
  it.each<[string, string, string | null]>([
    ["linux", "x86_64", "yt-dlp_linux"],
    ["linux", "aarch64", "yt-dlp_linux_aarch64"],
    ["windows", "x86_64", "yt-dlp.exe"],
    ["windows", "aarch64", "yt-dlp_arm64.exe"],
    ["macos", "x86_64", "yt-dlp_macos"],
    ["macos", "aarch64", "yt-dlp_macos"],
    ["linux", "riscv64", null],
    ["linux", "unknown", null],
    ["freebsd", "x86_64", null],
    ["constructor", "", null],
  ])("%s on %s: %s", (platform, arch, asset) => {
    expect(ytdlpAssetName(platform, arch)).toBe(asset);
  });

  it("is downloaded from the release folder and checked against its list of sums", () => {
    expect(ytdlpDownloadArgs("https://releases.example", "2024.10.07", "yt-dlp_linux", "/home/ana/.local/share/lexora/yt-dlp_linux")).toEqual({
      url: "https://releases.example/yt-dlp/yt-dlp/releases/download/2024.10.07/yt-dlp_linux",
      path: "/home/ana/.local/share/lexora/yt-dlp_linux",
      checksumsUrl: "https://releases.example/yt-dlp/yt-dlp/releases/download/2024.10.07/SHA2-256SUMS",
      executable: true,
    });
  });

  it("accepts a base with a trailing slash", () => {
    expect(ytdlpChecksumsUrl("http://127.0.0.1:8123/", "2026.08.19")).toBe(
      "http://127.0.0.1:8123/yt-dlp/yt-dlp/releases/download/2026.08.19/SHA2-256SUMS",
    );
  });

  it.each<[string | null, string, RegExp]>([
    [null, "2024.10.07", /LEXORA_RELEASES_DOWNLOAD/],
    ["", "2024.10.07", /LEXORA_RELEASES_DOWNLOAD/],
    ["  ", "2024.10.07", /LEXORA_RELEASES_DOWNLOAD/],
    ["https://releases.example", "", /Not a yt-dlp release tag/],
    ["https://releases.example", "..", /Not a yt-dlp release tag/],
    ["https://releases.example", "../../../evil/x", /Not a yt-dlp release tag/],
    ["https://releases.example", "2024.10.07?x=1", /Not a yt-dlp release tag/],
    ["https://releases.example", "2024.10.07#", /Not a yt-dlp release tag/],
  ])("refuses base %j with tag %j", (base, tag, error) => {
    expect(() => ytdlpDownloadArgs(base, tag, "yt-dlp_linux", "/x")).toThrow(error);
  });
});
