// Where the work done on a project goes. One writer per project, named by a key that the page
// chooses when the work starts (before the project exists, for a transcript still being made):
// the writer knows the project's path from its creation on and through its renames, runs its
// writes one after the other in the order asked for, and lives as long as the page. So an edit or
// a model's answer reaches its project whatever the screen shows by the time it is written, and
// closing can wait for what is still on its way to the disk.
import type { CreatedProject } from "./projectStore";

export interface ProjectWriters {
  /**
   * Runs `task` after the project's earlier writes have settled (whatever their outcome). The task
   * gets the project's path as it is when its turn comes, or null while the project does not exist
   * (it was never saved, or its creation failed). Its outcome is answered unchanged.
   */
  write<T>(key: string, task: (path: string | null) => Promise<T>): Promise<T>;
  /** Records where the project lives now: once it was created, and after each rename. */
  moved(key: string, path: string): void;
  /** Where the project lives, when it exists. */
  pathOf(key: string): string | null;
  /** The key of the writer of the project at `path`; one is made for it when there is none. */
  keyFor(path: string): string;
  /** A key no writer has yet, for a project about to be made. */
  newKey(): string;
  /** Whether any write is queued or running. */
  busy(): boolean;
  /** Resolves once every write asked for so far, and every write those queue meanwhile, has settled. */
  settled(): Promise<void>;
  /** Resolves once the writes of the project at `path` have settled. */
  settledAt(path: string): Promise<void>;
  /** Told whenever `busy()` may have changed. */
  subscribe(listener: () => void): () => void;
}

interface Writer {
  path: string | null;
  /** The end of the last write asked for; null when none is pending. */
  tail: Promise<void> | null;
}

export function createProjectWriters(): ProjectWriters {
  const writers = new Map<string, Writer>();
  const listeners = new Set<() => void>();
  let pendingWrites = 0;
  let made = 0;

  const writerOf = (key: string): Writer => {
    let writer = writers.get(key);
    if (!writer) {
      writer = { path: null, tail: null };
      writers.set(key, writer);
    }
    return writer;
  };
  const tell = () => {
    for (const listener of listeners) listener();
  };
  const newKey = () => `project-${++made}`;
  const findKey = (path: string): string | null => {
    for (const [key, writer] of writers) if (writer.path === path) return key;
    return null;
  };

  async function settled(): Promise<void> {
    for (;;) {
      const tails = [...writers.values()].flatMap((writer) => (writer.tail ? [writer.tail] : []));
      if (tails.length === 0) return;
      await Promise.all(tails);
    }
  }

  return {
    write<T>(key: string, task: (path: string | null) => Promise<T>): Promise<T> {
      const writer = writerOf(key);
      const run = (writer.tail ?? Promise.resolve()).then(() => task(writer.path));
      const tail: Promise<void> = run.then(
        () => undefined,
        () => undefined,
      );
      writer.tail = tail;
      pendingWrites += 1;
      if (pendingWrites === 1) tell();
      void tail.then(() => {
        if (writer.tail === tail) writer.tail = null;
        pendingWrites -= 1;
        if (pendingWrites === 0) tell();
      });
      return run;
    },
    moved(key, path) {
      writerOf(key).path = path;
    },
    pathOf: (key) => writers.get(key)?.path ?? null,
    keyFor(path) {
      const key = findKey(path) ?? newKey();
      writerOf(key).path = path;
      return key;
    },
    newKey,
    busy: () => pendingWrites > 0,
    settled,
    async settledAt(path) {
      const key = findKey(path);
      for (let tail = key === null ? null : writers.get(key)?.tail; tail; tail = writers.get(key!)?.tail) await tail;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** Creates a project as the first write of its writer, which knows the project's path from then on. */
export function createOnWriter(writers: ProjectWriters, key: string, create: () => Promise<CreatedProject>): Promise<CreatedProject> {
  return writers.write(key, async () => {
    const created = await create();
    writers.moved(key, created.recordPath);
    return created;
  });
}

/** The page's writers: every project write of the main window goes through them. */
export const projectWriters: ProjectWriters = createProjectWriters();
