// Which audio devices a recording uses: the record panel's stored choice, the select lists, and the
// system defaults used by recordings started by the shortcut or the meeting prompt.
import type { MessageKey } from "../i18n";
import type { AudioDevice } from "../shell/recordServices";

export type DeviceKind = "input" | "output";

/** The select's value for "no device". */
export const NO_DEVICE_VALUE = "none";

/** The devices of one kind, in the order of the list. */
export function devicesOfKind(devices: readonly AudioDevice[], kind: DeviceKind): AudioDevice[] {
  return devices.filter((device) => device.isInput === (kind === "input"));
}

/**
 * The device a stored choice means among the devices of its kind: null (never chosen) is the
 * system default, "" is no device, any other text the device with that id (none when it is gone).
 */
export function resolveStoredDevice(candidates: readonly AudioDevice[], storedId: string | null | undefined): AudioDevice | null {
  if (storedId === null || storedId === undefined) return candidates.find((device) => device.isDefault) ?? null;
  return candidates.find((device) => device.id === storedId) ?? null;
}

/** The panel's devices after a load; the stored keys are read, never written, here. */
export function chooseRecordDevices(
  devices: readonly AudioDevice[],
  stored: { inputDeviceId: string | null | undefined; outputDeviceId: string | null | undefined },
): { inputDevice: AudioDevice | null; outputDevice: AudioDevice | null } {
  return {
    inputDevice: resolveStoredDevice(devicesOfKind(devices, "input"), stored.inputDeviceId),
    outputDevice: resolveStoredDevice(devicesOfKind(devices, "output"), stored.outputDeviceId),
  };
}

/** What a user's choice stores: the device's id, or "" for "None". */
export function storedDeviceId(device: AudioDevice | null): string {
  return device ? device.id : "";
}

/** The select's shown value. */
export function deviceSelectValue(device: AudioDevice | null): string {
  return device ? device.id : NO_DEVICE_VALUE;
}

/** The device a select value picks among the shown ones; "none" and a vanished id give null. */
export function deviceForSelectValue(shown: readonly AudioDevice[], value: string): AudioDevice | null {
  if (value === NO_DEVICE_VALUE) return null;
  return shown.find((device) => device.id === value) ?? null;
}

export function canStartRecording(inputDevice: AudioDevice | null, outputDevice: AudioDevice | null): boolean {
  return inputDevice !== null || outputDevice !== null;
}

/** The `devices` argument of `start_record`: microphone then output, the absent ones left out. */
export function recordDevicesToStart(inputDevice: AudioDevice | null, outputDevice: AudioDevice | null): AudioDevice[] {
  return [inputDevice, outputDevice].filter((device): device is AudioDevice => device !== null);
}

/** What a recording started by the shortcut or the meeting prompt asks for. */
export interface StartOptions {
  microphone: boolean;
  systemAudio: boolean;
}

export const SHORTCUT_START_OPTIONS: StartOptions = { microphone: true, systemAudio: false };

/** Reads a meeting prompt's request; anything but true counts as not asked. */
export function readStartOptions(payload: unknown): StartOptions {
  const record = typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
  return { microphone: record.microphone === true, systemAudio: record.systemAudio === true };
}

export type DefaultDevicesChoice = { devices: AudioDevice[] } | { error: MessageKey };

/** The system's default devices for the asked kinds, or the message that says why there are none. */
export function defaultRecordDevices(devices: readonly AudioDevice[], options: StartOptions): DefaultDevicesChoice {
  const microphone = devices.find((device) => device.isDefault && device.isInput) ?? null;
  const output = devices.find((device) => device.isDefault && !device.isInput) ?? null;
  if (options.microphone && !microphone) return { error: "noDefaultMicrophone" };
  if (options.systemAudio && !output) return { error: "systemAudioPermissionInfo" };
  const chosen = recordDevicesToStart(options.microphone ? microphone : null, options.systemAudio ? output : null);
  return chosen.length > 0 ? { devices: chosen } : { error: "noDefaultMicrophone" };
}
