// Wrappers of the commands and shell services that the main window's frame, the error dialog
// and the close guard use.
import { pageBridge } from "./page";
import { callService } from "./services";

// ---- backend commands ----

export interface TrayLabels {
  show: string;
  hide: string;
  quit: string;
}

/** Creates the tray icon with these menu labels (or replaces its menu), or removes it. */
export function setTray(enabled: boolean, labels: TrayLabels): Promise<null> {
  return pageBridge().invoke<null>("set_tray", { enabled, labels: { ...labels } });
}

export function isCrashedRecently(): Promise<boolean> {
  return pageBridge().invoke<boolean>("is_crashed_recently");
}

export function renameCrashFile(): Promise<null> {
  return pageBridge().invoke<null>("rename_crash_file");
}

/** Today's log file, one JSON record per line. */
export function getLogs(): Promise<string> {
  return pageBridge().invoke<string>("get_logs");
}

// ---- the current window ----

export { focusWindow, showWindow } from "./startup";

export const CLOSE_REQUESTED_EVENT = "window://close-requested";

export function hideWindow(): Promise<null> {
  return callService("window", "hide");
}
/** Shows the current window, restored and focused (a hidden or minimised window included). */
export async function bringWindowForward(): Promise<void> {
  await callService("window", "show");
  await callService("window", "unminimize");
  await callService("window", "set_focus");
}
export function toggleMaximizeWindow(): Promise<null> {
  return callService("window", "internal_toggle_maximize");
}
export function setWindowTheme(theme: "light" | "dark"): Promise<null> {
  return callService("window", "set_theme", { value: theme });
}

/**
 * Lets the page decide about its window's close button: while the returned function has not been
 * called, the shell keeps the window open and calls `handler` instead.
 */
/** How the close was asked for: the window's close button, or the tray menu's Quit (`quit`). */
export interface CloseRequest {
  quit: boolean;
}

export function onCloseRequested(handler: (request: CloseRequest) => void): () => void {
  const unlisten = pageBridge().listen(CLOSE_REQUESTED_EVENT, (event) => {
    const payload = event.payload as { quit?: unknown } | null | undefined;
    handler({ quit: payload?.quit === true });
  });
  let removed = false;
  // The shell holds a close back only for a page that announced its listener.
  const announced = callService<number>("event", "listen", { event: CLOSE_REQUESTED_EVENT }).catch((err) => {
    console.error("failed to register the close guard:", err);
    return null;
  });
  return () => {
    if (removed) return;
    removed = true;
    unlisten();
    void announced.then((eventId) => {
      if (eventId !== null) void callService("event", "unlisten", { event: CLOSE_REQUESTED_EVENT, eventId }).catch(() => {});
    });
  };
}

// ---- process, dialogs, clipboard, browser ----

export function exitProcess(code = 0): Promise<null> {
  return callService("process", "exit", { code });
}
/** The shell's message box (no title of its own). */
export function showMessage(message: string): Promise<null> {
  return callService("dialog", "message", { message });
}
export function writeClipboardText(text: string): Promise<null> {
  return callService("clipboard-manager", "write_text", { text });
}
/** Opens an address in the system's browser. */
export function openUrl(url: string): Promise<null> {
  return callService("opener", "open_url", { url });
}

// ---- application and machine ----

export const appName = () => callService<string>("app", "name");
export const appVersion = () => callService<string>("app", "version");
export const osArch = () => callService<string>("os", "arch");
export const osPlatform = () => callService<string>("os", "platform");
export const osVersion = () => callService<string>("os", "version");
export const osType = () => callService<string>("os", "os_type");

// ---- files and the settings store ----

export type AppFolder = "AppData" | "AppLocalData";
export function resolveAppFolder(directory: AppFolder): Promise<string> {
  return callService<string>("path", "resolve_directory", { directory });
}
export function removeFile(path: string): Promise<null> {
  return callService("fs", "remove", { path });
}

/** Empties a settings store file (opened if need be) and writes it at once. */
export async function clearSettingsStoreFile(path: string): Promise<void> {
  const rid = await callService<number>("store", "load", { path });
  await callService("store", "clear", { rid });
  await callService("store", "save", { rid });
}
