// The pending consent request: at most one at a time, settled by the user's answer. A new request
// settles the one still open with a refusal, so no caller is left waiting.

export interface ConsentPending {
  /** Tells requests apart (the dialog starts afresh for each). */
  id: number;
  /** The number of files the request is for. */
  files: number;
}

export interface ConsentStorage {
  /** The current remembered choice (read at the moment of the request, not cached). */
  remembered(): boolean;
  setRemembered(value: boolean): void;
}

export interface ConsentRequests {
  /** Answers true when the audio of `count` files may be sent. */
  request(count: number): Promise<boolean>;
  /** The user's answer; `remember` stores the choice when the audio may be sent. */
  answer(accepted: boolean, remember: boolean): void;
  pending(): ConsentPending | null;
  subscribe(listener: () => void): () => void;
}

export function createConsentRequests(storage: ConsentStorage): ConsentRequests {
  let pending: ConsentPending | null = null;
  let settle: ((accepted: boolean) => void) | null = null;
  let lastId = 0;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of listeners) listener();
  };

  function close(accepted: boolean): void {
    const resolve = settle;
    settle = null;
    pending = null;
    resolve?.(accepted);
  }

  return {
    request(count) {
      if (storage.remembered()) return Promise.resolve(true);
      close(false);
      return new Promise<boolean>((resolve) => {
        settle = resolve;
        pending = { id: ++lastId, files: count };
        changed();
      });
    },
    answer(accepted, remember) {
      if (!settle) return;
      if (accepted && remember) storage.setRemembered(true);
      close(accepted);
      changed();
    },
    pending: () => pending,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
