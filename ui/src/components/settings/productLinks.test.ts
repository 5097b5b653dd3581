import { describe, expect, it } from "vitest";
import { openableAddress, releasePageAddress } from "./productLinks";

describe("release page", () => {
  it.each([
    ["https://code.example/lexora/releases", "1.4.2", "https://code.example/lexora/releases/tag/1.4.2"],
    ["https://code.example/lexora/releases/", "1.4.2", "https://code.example/lexora/releases/tag/1.4.2"],
    ["https://code.example/lexora/releases", null, "https://code.example/lexora/releases"],
    ["https://code.example/lexora/releases", "", "https://code.example/lexora/releases"],
    ["", "1.4.2", ""],
  ])("%j with version %j is %j", (base, version, expected) => {
    expect(releasePageAddress(base, version)).toBe(expected);
  });
});

describe("openable addresses", () => {
  it.each([
    ["https://lexora.example/privacy", "https://lexora.example/privacy"],
    ["http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"],
    ["", ""],
    [null, ""],
    ["javascript:alert(1)", ""],
    ["file:///etc/passwd", ""],
    ["not an address", ""],
  ])("%j → %j", (address, expected) => {
    expect(openableAddress(address)).toBe(expected);
  });
});
