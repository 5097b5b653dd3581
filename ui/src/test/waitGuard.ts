// Set-up of every test file: vi.waitFor and vi.waitUntil give up after 1 s unless told otherwise,
// which a busy machine can take for one render or one PDF. Here they wait up to the hang guard by
// default (a test may still pass its own limit); they return as soon as their condition holds.
import { vi } from "vitest";
import { WAIT_HANG_GUARD_MS } from "./hangGuard";

type WaitOptions = Parameters<typeof vi.waitFor>[1];

function guarded(options: WaitOptions): Exclude<WaitOptions, number | undefined> {
  if (typeof options === "number") return { timeout: options };
  return { timeout: WAIT_HANG_GUARD_MS, ...options };
}

const { waitFor, waitUntil } = vi;
vi.waitFor = ((callback, options) => waitFor(callback, guarded(options))) as typeof vi.waitFor;
vi.waitUntil = ((callback, options) => waitUntil(callback, guarded(options))) as typeof vi.waitUntil;
