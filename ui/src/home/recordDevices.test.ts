import { describe, expect, it } from "vitest";
import {
  canStartRecording,
  chooseRecordDevices,
  defaultRecordDevices,
  deviceForSelectValue,
  deviceSelectValue,
  devicesOfKind,
  readStartOptions,
  recordDevicesToStart,
  storedDeviceId,
} from "./recordDevices";
import type { AudioDevice } from "../shell/recordServices";

const device = (id: string, name: string, isInput: boolean, isDefault = false): AudioDevice => ({ id, name, isInput, isDefault });
const headset = device("0", "Headset", true);
const builtInMic = device("1", "Built-in microphone", true, true);
const speakers = device("2", "Speakers", false, true);
const hdmi = device("3", "HDMI", false);
const list = [headset, speakers, builtInMic, hdmi];

describe("devices of a kind", () => {
  it("keeps the list's order within each kind", () => {
    expect(devicesOfKind(list, "input")).toEqual([headset, builtInMic]);
    expect(devicesOfKind(list, "output")).toEqual([speakers, hdmi]);
  });
});

describe("chooseRecordDevices", () => {
  it.each([
    { name: "never chosen: the system defaults", input: null, output: undefined, expected: [builtInMic, speakers] },
    { name: "stored ids", input: "0", output: "3", expected: [headset, hdmi] },
    { name: "empty text: no device", input: null, output: "", expected: [builtInMic, null] },
    { name: "an id that is gone: no device", input: "7", output: "2", expected: [null, speakers] },
    { name: "an output id stored as the microphone: no device", input: "2", output: "1", expected: [null, null] },
  ])("$name", ({ input, output, expected }) => {
    const chosen = chooseRecordDevices(list, { inputDeviceId: input, outputDeviceId: output });
    expect([chosen.inputDevice, chosen.outputDevice]).toEqual(expected);
  });

  it("without a default of a kind, a never-made choice is no device", () => {
    expect(chooseRecordDevices([headset, hdmi], { inputDeviceId: null, outputDeviceId: null })).toEqual({ inputDevice: null, outputDevice: null });
  });
});

describe("the device select", () => {
  it.each([
    [headset, "0"],
    [null, "none"],
  ])("%o shows as %s and stores its id or empty text", (chosen, value) => {
    expect(deviceSelectValue(chosen)).toBe(value);
    expect(storedDeviceId(chosen)).toBe(chosen ? chosen.id : "");
  });

  it.each([
    ["none", null],
    ["1", builtInMic],
    ["3", null],
    ["9", null],
  ])("choosing %s among the inputs gives %o", (value, expected) => {
    expect(deviceForSelectValue(devicesOfKind(list, "input"), value)).toEqual(expected);
  });
});

describe("starting from the record panel", () => {
  it.each([
    { input: builtInMic, output: speakers, canStart: true, sent: [builtInMic, speakers] },
    { input: builtInMic, output: null, canStart: true, sent: [builtInMic] },
    { input: null, output: hdmi, canStart: true, sent: [hdmi] },
    { input: null, output: null, canStart: false, sent: [] },
  ])("input $input.name, output $output.name", ({ input, output, canStart, sent }) => {
    expect(canStartRecording(input, output)).toBe(canStart);
    expect(recordDevicesToStart(input, output)).toEqual(sent);
  });
});

describe("default devices of a recording started by shortcut or meeting prompt", () => {
  const noDefaultMic = [headset, speakers];
  const noDefaultOutput = [builtInMic, hdmi];
  it.each([
    { name: "shortcut", devices: list, options: { microphone: true, systemAudio: false }, expected: { devices: [builtInMic] } },
    { name: "both", devices: list, options: { microphone: true, systemAudio: true }, expected: { devices: [builtInMic, speakers] } },
    { name: "system audio only", devices: list, options: { microphone: false, systemAudio: true }, expected: { devices: [speakers] } },
    { name: "neither asked", devices: list, options: { microphone: false, systemAudio: false }, expected: { error: "noDefaultMicrophone" } },
    { name: "no default microphone", devices: noDefaultMic, options: { microphone: true, systemAudio: true }, expected: { error: "noDefaultMicrophone" } },
    { name: "no default output", devices: noDefaultOutput, options: { microphone: true, systemAudio: true }, expected: { error: "systemAudioPermissionInfo" } },
    { name: "no default output, not asked", devices: noDefaultOutput, options: { microphone: true, systemAudio: false }, expected: { devices: [builtInMic] } },
  ])("$name", ({ devices, options, expected }) => expect(defaultRecordDevices(devices, options)).toEqual(expected));

  it.each([
    [{ microphone: false, systemAudio: true }, { microphone: false, systemAudio: true }],
    [{ microphone: "yes", systemAudio: 1 }, { microphone: false, systemAudio: false }],
    [null, { microphone: false, systemAudio: false }],
  ])("reads the meeting prompt's request %o", (payload, expected) => expect(readStartOptions(payload)).toEqual(expected));
});
