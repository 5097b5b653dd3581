// Shell services: commands named "plugin:<service>|<operation>", checked against the window's
// permissions by the backend like any other call.
import { pageBridge } from "./page";

export function serviceCommand(service: string, operation: string): string {
  return `plugin:${service}|${operation}`;
}

/** Calls one operation of a shell service. */
export function callService<T = unknown>(service: string, operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return pageBridge().invoke<T>(serviceCommand(service, operation), args);
}
