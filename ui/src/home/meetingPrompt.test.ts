import { describe, expect, test } from "vitest";
import type { RecordingOptions } from "../shell/meetingPrompt";
import { promptSource, recordingStarted, serviceName, toggleOption } from "./meetingPrompt";

describe("toggleOption", () => {
  const cases: Array<[RecordingOptions, keyof RecordingOptions, RecordingOptions]> = [
    [{ microphone: true, systemAudio: true }, "microphone", { microphone: false, systemAudio: true }],
    [{ microphone: true, systemAudio: true }, "systemAudio", { microphone: true, systemAudio: false }],
    // the only option that is on stays on
    [{ microphone: false, systemAudio: true }, "systemAudio", { microphone: false, systemAudio: true }],
    [{ microphone: true, systemAudio: false }, "microphone", { microphone: true, systemAudio: false }],
    // an option that is off can always be turned on
    [{ microphone: false, systemAudio: true }, "microphone", { microphone: true, systemAudio: true }],
    [{ microphone: true, systemAudio: false }, "systemAudio", { microphone: true, systemAudio: true }],
  ];
  test.each(cases)("%j, clicking %s, gives %j", (before, which, after) => {
    expect(toggleOption(before, which)).toEqual(after);
  });

  test("no sequence of clicks turns both off", () => {
    let options: RecordingOptions = { microphone: true, systemAudio: true };
    const clicks: Array<keyof RecordingOptions> = ["microphone", "systemAudio", "systemAudio", "microphone", "systemAudio", "microphone", "microphone"];
    for (const which of clicks) {
      options = toggleOption(options, which);
      expect(options.microphone || options.systemAudio).toBe(true);
    }
  });
});

describe("promptSource", () => {
  test.each([
    [{ source: "zoom" }, "zoom"],
    [{ source: "teams" }, "teams"],
    [{ source: "meet" }, "meet"],
    [null, null],
    [undefined, null],
    ["zoom", null],
    [{}, null],
    [{ source: "webex" }, null],
    [{ source: "toString" }, null],
    [{ source: 1 }, null],
  ])("%j offers %j", (payload, source) => {
    expect(promptSource(payload)).toBe(source);
  });
});

test("service names", () => {
  expect([serviceName("meet"), serviceName("zoom"), serviceName("teams")]).toEqual(["Google Meet", "Zoom", "Microsoft Teams"]);
});

test.each([
  [{ started: true }, true],
  [{ started: false }, false],
  [{ started: "true" }, false],
  [{}, false],
  [null, false],
])("recordingStarted(%j) is %s", (payload, started) => {
  expect(recordingStarted(payload)).toBe(started);
});
