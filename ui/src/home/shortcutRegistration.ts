// Registration of the global recording shortcut. Every change of the wanted state is applied by a
// serial chain of steps, so calls to the shortcut service never overlap; a wanted state that has been
// replaced is cancelled, so whatever order the calls complete in, the last wanted state wins.
import type { GlobalShortcutService, ShortcutKeyState } from "../shell/shortcutServices";

export interface WantedShortcut {
  enabled: boolean;
  accelerator: string;
  /** The chord recorder is open: the shortcut must not be live. */
  capturing: boolean;
}

export interface ShortcutRegistrarOptions {
  service: GlobalShortcutService;
  /** Receives the registered shortcut's pressed and released events. */
  onShortcut: (state: ShortcutKeyState) => void;
  /** Run at every register step: a chord held across a change must not count as held. */
  clearKeyHeld: () => void;
  /** A registration failed (already written to the log): tell the user. */
  onRegisterFailed: (error: unknown) => void;
  log?: (message: string, error: unknown) => void;
}

export interface ShortcutRegistrar {
  /** Applies a wanted state; the answer cancels it and adds an unregister step (the effect's clean-up). */
  want(wanted: WantedShortcut): () => void;
  /** Unregisters at once, for the chord recorder. */
  releaseForCapture(): void;
  /** The accelerator registered now, or null. */
  registered(): string | null;
  /** Settles once every step added so far has run. */
  settled(): Promise<void>;
}

export const UNREGISTER_FAILED = "Failed to unregister recording shortcut:";
export const REGISTER_FAILED = "Failed to register recording shortcut:";
export const RELEASE_FOR_CAPTURE_FAILED = "Failed to release recording shortcut for capture:";

export function createShortcutRegistrar(options: ShortcutRegistrarOptions): ShortcutRegistrar {
  const { service, onShortcut, clearKeyHeld, onRegisterFailed } = options;
  const log = options.log ?? ((message: string, error: unknown) => console.error(message, error));
  let chain: Promise<void> = Promise.resolve();
  let registered: string | null = null;
  let cancelCurrent: (() => void) | null = null;

  // Each step waits for the previous one, whether it succeeded or failed.
  const addStep = (step: () => Promise<void>) => {
    chain = chain.then(step).catch((error) => log("Recording shortcut step failed:", error));
  };

  const unregisterStep = async (failure: string) => {
    const accelerator = registered;
    if (accelerator === null) return;
    try {
      if (await service.isRegistered(accelerator)) await service.unregister(accelerator);
    } catch (error) {
      log(failure, error);
    }
    if (registered === accelerator) registered = null;
  };

  const registerStep = async (wanted: WantedShortcut, run: { cancelled: boolean }) => {
    clearKeyHeld();
    await unregisterStep(UNREGISTER_FAILED);
    if (!wanted.enabled || wanted.capturing || wanted.accelerator === "" || run.cancelled) return;
    try {
      await service.register(wanted.accelerator, onShortcut);
    } catch (error) {
      log(REGISTER_FAILED, error);
      onRegisterFailed(error);
      return;
    }
    if (run.cancelled) {
      // Replaced while the service was registering: take it back; the newer step decides.
      try {
        await service.unregister(wanted.accelerator);
      } catch (error) {
        log(UNREGISTER_FAILED, error);
      }
      return;
    }
    registered = wanted.accelerator;
  };

  return {
    want(wanted) {
      cancelCurrent?.();
      const run = { cancelled: false };
      addStep(() => registerStep({ ...wanted }, run));
      const cancel = () => {
        if (run.cancelled) return;
        run.cancelled = true;
        if (cancelCurrent === cancel) cancelCurrent = null;
        addStep(() => unregisterStep(UNREGISTER_FAILED));
      };
      cancelCurrent = cancel;
      return cancel;
    },
    releaseForCapture() {
      addStep(() => unregisterStep(RELEASE_FOR_CAPTURE_FAILED));
    },
    registered: () => registered,
    settled: () => chain,
  };
}
