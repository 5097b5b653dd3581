// Backend commands and shell services used by the page's start-up, preferences and launch
// arguments.
import { pageBridge } from "./page";
import { callService } from "./services";

/** The process's arguments, the program's path first. */
export function getArgv(): Promise<string[]> {
  return pageBridge().invoke<string[]>("get_argv");
}

export interface KeepAwakeFlags {
  display?: boolean;
  idle?: boolean;
}

/** Stores (or replaces) the keep-awake request of a tag. */
export function keepAwakeStart(tag: string, flags: KeepAwakeFlags): Promise<null> {
  return pageBridge().invoke<null>("keepawake_start", { tag, flags });
}

export function keepAwakeStop(tag: string): Promise<null> {
  return pageBridge().invoke<null>("keepawake_stop", { tag });
}

/** Unregisters every global shortcut the application holds. */
export function unregisterAllShortcuts(): Promise<null> {
  return callService<null>("global-shortcut", "unregister_all");
}

/** The shell's yes/no question; resolves true for yes. */
export function askQuestion(message: string, options: { title?: string; kind?: "info" | "warning" | "error" } = {}): Promise<boolean> {
  return callService<boolean>("dialog", "ask", { message, ...options });
}

/** Shows a window (the calling one without a label). */
export function showWindow(label?: string): Promise<null> {
  return callService<null>("window", "show", label === undefined ? {} : { label });
}

export function focusWindow(label?: string): Promise<null> {
  return callService<null>("window", "set_focus", label === undefined ? {} : { label });
}
