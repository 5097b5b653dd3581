// Wrappers of the commands and shell services that the settings dialog uses.
import { pageBridge } from "./page";
import { callService } from "./services";

// ---- backend commands ----

/** The folder "Zuvo" in the user's documents folder (not created). */
export function getDefaultProjectsPath(): Promise<string> {
  return pageBridge().invoke<string>("get_default_projects_path");
}
/** Opens the file manager on today's log file. */
export function showLogPath(): Promise<null> {
  return pageBridge().invoke<null>("show_log_path");
}
/** Opens the file manager on the day's working folder. */
export function showTempPath(): Promise<null> {
  return pageBridge().invoke<null>("show_temp_path");
}

// ---- launch at login ----

export function isAutostartEnabled(): Promise<boolean> {
  return callService<boolean>("autostart", "is_enabled");
}
export function enableAutostart(): Promise<null> {
  return callService("autostart", "enable");
}
export function disableAutostart(): Promise<null> {
  return callService("autostart", "disable");
}

// ---- dialogs ----

export type QuestionKind = "info" | "warning" | "error";

/** The shell's yes/no question; true when the user answered yes. */
export function askQuestion(message: string, options: { title?: string; kind?: QuestionKind } = {}): Promise<boolean> {
  return callService<boolean>("dialog", "ask", { message, ...options });
}

/** The shell's information question with its own button labels; true for the first. */
export function askWithButtons(message: string, options: { title: string; yes: string; no: string }): Promise<boolean> {
  return callService<boolean>("dialog", "ask", {
    message,
    title: options.title,
    kind: "info",
    yesButtonLabel: options.yes,
    noButtonLabel: options.no,
  });
}

/** The shell's folder picker for one folder; null when cancelled. */
export async function pickFolder(defaultPath?: string): Promise<string | null> {
  const answer = await callService<unknown>("dialog", "open", {
    options: { directory: true, multiple: false, ...(defaultPath ? { defaultPath } : {}) },
  });
  return typeof answer === "string" && answer !== "" ? answer : null;
}

// ---- files ----

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export function readDir(path: string): Promise<DirEntry[]> {
  return callService<DirEntry[]>("fs", "read_dir", { path });
}
export function pathExists(path: string): Promise<boolean> {
  return callService<boolean>("fs", "exists", { path });
}
/** Removes a file, or a folder (with everything in it when `recursive`). */
export function removePath(path: string, options: { recursive: boolean }): Promise<null> {
  return callService("fs", "remove", { path, options });
}
