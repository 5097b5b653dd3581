// Where the work done on a project goes. One writer per project, named by a key that the page
// chooses when the work starts (before the project exists, for a transcript still being made):
// the writer knows the project's path from its creation on and through its renames, runs its
// writes one after the other in the order asked for, and lives as long as the page. So an edit or
// a model's answer reaches its project whatever the screen shows by the time it is written, and
// closing can wait for what is still on its way to the disk.
//
// A change the disk refused (a full disk, a folder gone for a while) is not dropped: the writer
// keeps it, the latest of each part of the project, and tries it again every few seconds and
// before the project's next write, until it is written. So is the creation of a new transcript's
// project: until it is made, the changes of that transcript are kept with it. Once a project is
// deleted, its writer keeps nothing more of it.
import type { CreatedProject } from "./projectStore";
import type { TranscriptProject } from "./projectFormat";

/** How often changes the disk refused are tried again. */
export const UNWRITTEN_RETRY_MS = 5_000;

/** The parts of a project that a change sets as a whole. */
export type ProjectPart = "name" | "segments" | "speakerNames" | "summary" | "analysis" | "thread";

/** One change of a project: the whole new value of one part, and how it is written there. */
export interface ProjectChange<P extends ProjectPart = ProjectPart> {
  part: P;
  value: NonNullable<TranscriptProject[P]>;
  /** Writes the change to the project at `path`; answers (or rejects) when it could not. */
  apply(path: string): Promise<boolean>;
}

/**
 * What came of a change: written, kept to be tried again, or no project to write it to (never
 * saved, or deleted).
 */
export type ChangeOutcome = "written" | "unwritten" | "no-project";

/** The making of a new project, as its writer tries it until the project exists. */
export interface ProjectCreation {
  /** Makes the project; rejects when it could not (leaving nothing of it behind). */
  create(): Promise<CreatedProject>;
  /** Told once, when the project exists (its writer knows its path by then). */
  created(project: CreatedProject): void;
}

/** What came of a creation: the project, or why it was refused (it is kept and tried again). */
export type CreationOutcome = { created: CreatedProject } | { created: null; error: unknown };

/** Changes that the disk refused, as the project would read with them. */
export type UnwrittenParts = Partial<Pick<TranscriptProject, ProjectPart>>;

export interface ProjectWritersOptions {
  /** How often refused changes are tried again; tests shorten it. */
  retryMs?: number;
}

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
  /**
   * Writes a change after the project's earlier writes, together with the changes the disk refused
   * before (tried first). A change that cannot be written is kept, in place of any kept change of
   * the same part, and tried again until it is written.
   */
  change(key: string, change: ProjectChange): Promise<ChangeOutcome>;
  /**
   * Makes the project as the writer's next write. One the disk refused is kept and tried again as
   * a change is (on the timer and before the project's next write), and the changes that arrive
   * meanwhile are kept with it and written once the project exists.
   */
  create(key: string, creation: ProjectCreation): Promise<CreationOutcome>;
  /** The changes of the project that are not written yet; {} when there are none. */
  unwritten(key: string): UnwrittenParts;
  /** Whether the project, or some change of it, is not written yet. */
  isUnwritten(key: string): boolean;
  /** Whether some project, or some change of one, is not written yet. */
  anyUnwritten(): boolean;
  /** Tries every creation and change not written yet once more, now; resolves when that try has ended. */
  retryUnwritten(): Promise<void>;
  /**
   * The project is gone (deleted): what is kept for it is dropped, and so is every change that
   * arrives for it later (`change` answers "no-project").
   */
  forget(key: string): void;
  /** Told whenever `busy()`, `anyUnwritten()`, `isUnwritten()` or `unwritten()` may have changed. */
  subscribe(listener: () => void): () => void;
}

interface Writer {
  path: string | null;
  /** The end of the last write asked for; null when none is pending. */
  tail: Promise<void> | null;
  /** The project's creation while the disk refuses it; tried before the kept changes. */
  creation: ProjectCreation | null;
  /** Changes the disk refused, one per part, oldest first. */
  unwritten: Map<ProjectPart, ProjectChange>;
}

export function createProjectWriters({ retryMs = UNWRITTEN_RETRY_MS }: ProjectWritersOptions = {}): ProjectWriters {
  const writers = new Map<string, Writer>();
  const listeners = new Set<() => void>();
  let pendingWrites = 0;
  let made = 0;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;

  const writerOf = (key: string): Writer => {
    let writer = writers.get(key);
    if (!writer) {
      writer = { path: null, tail: null, creation: null, unwritten: new Map() };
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

  const holdsUnwritten = (writer: Writer | undefined) => !!writer && (writer.creation !== null || writer.unwritten.size > 0);
  const anyUnwritten = () => [...writers.values()].some(holdsUnwritten);

  /** Keeps a timer running while some change is not written, and only then. */
  function scheduleRetry(): void {
    if (retryTimer !== null || !anyUnwritten()) return;
    retryTimer = setTimeout(() => {
      retryTimer = null;
      void retryUnwritten().finally(scheduleRetry);
    }, retryMs);
  }

  /** Tries a kept creation; answers the project once it exists, else why it could not be made. */
  async function tryCreation(writer: Writer, creation: ProjectCreation): Promise<CreationOutcome> {
    let project: CreatedProject;
    try {
      project = await creation.create();
    } catch (error) {
      return { created: null, error };
    }
    writer.path = project.recordPath;
    // A kept creation is done with.
    if (writer.creation === creation) writer.creation = null;
    tell();
    try {
      creation.created(project);
    } catch (error) {
      console.error("a created project's follow-up failed:", error);
    }
    return { created: project };
  }

  /**
   * Tries the writer's kept creation, then its kept changes in order; each one written is dropped
   * (unless replaced meanwhile).
   */
  async function writeKept(writer: Writer): Promise<void> {
    if (writer.path === null && writer.creation !== null) {
      if (!(await tryCreation(writer, writer.creation)).created) return;
    }
    for (const [part, change] of [...writer.unwritten]) {
      if (writer.path === null) return;
      let written = false;
      try {
        written = await change.apply(writer.path);
      } catch {
        // kept, to be tried again
      }
      if (written && writer.unwritten.get(part) === change) {
        writer.unwritten.delete(part);
        tell();
      }
    }
  }

  function retryUnwritten(): Promise<void> {
    const keys = [...writers].filter(([, writer]) => holdsUnwritten(writer)).map(([key]) => key);
    return Promise.all(keys.map((key) => write(key, () => writeKept(writerOf(key))))).then(() => undefined);
  }

  function write<T>(key: string, task: (path: string | null) => Promise<T>): Promise<T> {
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
  }

  async function settled(): Promise<void> {
    for (;;) {
      const tails = [...writers.values()].flatMap((writer) => (writer.tail ? [writer.tail] : []));
      if (tails.length === 0) return;
      await Promise.all(tails);
    }
  }

  return {
    write,
    create(key, creation) {
      return write(key, async (): Promise<CreationOutcome> => {
        const writer = writerOf(key);
        const outcome = await tryCreation(writer, creation);
        if (!outcome.created) {
          writer.creation = creation;
          tell();
          scheduleRetry();
        }
        return outcome;
      });
    },
    change(key, change) {
      return write(key, async (path): Promise<ChangeOutcome> => {
        const writer = writerOf(key);
        if (path === null && writer.creation === null) return "no-project";
        // The newest value of a part replaces a kept one, and goes after the older parts.
        writer.unwritten.delete(change.part);
        writer.unwritten.set(change.part, change);
        await writeKept(writer);
        if (writer.unwritten.get(change.part) !== change) return "written";
        tell();
        scheduleRetry();
        return "unwritten";
      });
    },
    unwritten(key) {
      const parts: UnwrittenParts = {};
      for (const [part, change] of writers.get(key)?.unwritten ?? []) Object.assign(parts, { [part]: change.value });
      return parts;
    },
    isUnwritten: (key) => holdsUnwritten(writers.get(key)),
    anyUnwritten,
    retryUnwritten,
    forget(key) {
      const writer = writers.get(key);
      if (!writer) return;
      const held = holdsUnwritten(writer);
      writer.path = null;
      writer.creation = null;
      writer.unwritten.clear();
      if (held) tell();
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

/**
 * Creates a project as the first write of its writer, which knows the project's path from then on.
 * A refusal rejects and is not kept (unlike `create`): a recording's audio stays with the backend,
 * which offers it again.
 */
export function createOnWriter(writers: ProjectWriters, key: string, create: () => Promise<CreatedProject>): Promise<CreatedProject> {
  return writers.write(key, async () => {
    const created = await create();
    writers.moved(key, created.recordPath);
    return created;
  });
}

/**
 * Deletes a project after its earlier writes. Once it is gone, its writer keeps nothing more of it:
 * what the disk refused before and what arrives later (a summary that finishes) is dropped.
 */
export function deleteOnWriter(
  writers: Pick<ProjectWriters, "write" | "forget">,
  key: string,
  remove: (path: string | null) => Promise<boolean>,
): Promise<boolean> {
  return writers.write(key, async (path) => {
    const removed = await remove(path);
    if (removed) writers.forget(key);
    return removed;
  });
}

/** The page's writers: every project write of the main window goes through them. */
export const projectWriters: ProjectWriters = createProjectWriters();
