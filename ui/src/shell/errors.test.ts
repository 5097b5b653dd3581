import { describe, expect, it } from "vitest";
import { errorSummary } from "./errors";

describe("errorSummary", () => {
  it.each([
    ["a plain text", "No default microphone is available.", "No default microphone is available."],
    [
      "one cause and the location",
      "cannot connect to the sound server\n\nCaused by:\n    Connection refused\n\nLocation:\n    src/audio/pulse_devices.cpp:197:57",
      "cannot connect to the sound server: Connection refused",
    ],
    [
      "numbered causes",
      "cannot start the recording\n\nCaused by:\n   0: cannot open the capture\n   1: No such entity",
      "cannot start the recording: cannot open the capture: No such entity",
    ],
    ["only a location", "name\n\nLocation:\n    src/cmd/audio.cpp:35:5", "name"],
  ])("%s", (_, text, summary) => {
    expect(errorSummary(text)).toBe(summary);
  });
});
