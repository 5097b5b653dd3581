import { describe, expect, it } from "vitest";
import { addressHost, secondInstanceDownloadQuestion, startDownloadQuestion } from "./launchArgs";

const exe = "/usr/bin/lexora";

describe("download link at start", () => {
  it.each([
    { argv: [exe], host: null },
    { argv: [exe, "--hidden"], host: null },
    { argv: [exe, "--serve", "lexora://download/?url=https://models.example.org/a.bin"], host: "models.example.org" },
    { argv: [exe, "lexora://download/?url=https://models.example.org:8443/a.bin"], host: "models.example.org" },
    { argv: [exe, "lexora://download/?url=https://first.example/a", "lexora://download/?url=https://second.example/b"], host: "first.example" },
    // the raw rest is the address: an encoded one is no absolute address, and later links are not examined
    { argv: [exe, "lexora://download/?url=https%3A%2F%2Fx.example%2Fa", "lexora://download/?url=https://y.example/"], host: null },
    { argv: [exe, "lexora://download/?url=not an address"], host: null },
    { argv: [exe, "lexora://download/?name=x"], host: null },
    { argv: "lexora://download/?url=https://x.example/", host: null },
  ])("$argv → $host", ({ argv, host }) => {
    expect(startDownloadQuestion(argv)).toEqual(host === null ? null : { host });
  });
});

describe("download link from a second instance", () => {
  it.each([
    { payload: [exe, "lexora://download/?url=https%3A%2F%2Fmodels.example.org%2Fa.bin%3Fv%3D1"], host: "models.example.org" },
    { payload: [exe, "--serve", "lexora://download/?url=https%3A%2F%2Fmodels.example.org%2Fa"], host: "models.example.org" },
    { payload: [exe, "lexora://download/?url=https://plain.example/a"], host: "plain.example" },
    { payload: [exe, "--verbose", "lexora://download/?url=https%3A%2F%2Fx.example%2F"], host: null },
    { payload: [exe, "/home/u/a.mp3", "lexora://download/?url=https%3A%2F%2Fx.example%2F"], host: null },
    { payload: [exe, "lexora://download/?name=model"], host: null },
    { payload: [exe, "lexora://download/?url="], host: null },
    { payload: [exe, "lexora://download/?url=relative/path"], host: null },
    { payload: [exe], host: null },
    { payload: { argv: [exe] }, host: null },
    { payload: null, host: null },
  ])("$payload → $host", ({ payload, host }) => {
    expect(secondInstanceDownloadQuestion(payload)).toEqual(host === null ? null : { host });
  });
});

describe("address host", () => {
  it.each([
    ["https://a.example:99/x", "a.example"],
    ["http://127.0.0.1/x", "127.0.0.1"],
    ["mailto:someone@example.org", null],
    ["file:///etc/passwd", null],
    ["example.org/x", null],
  ])("%s → %s", (address, host) => {
    expect(addressHost(address)).toBe(host);
  });
});
