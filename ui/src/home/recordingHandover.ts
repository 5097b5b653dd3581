// How this page's take of a finished recording ends: the backend decides, one call at a time,
// whether the take saved it (its project holds it) or gave it back (the backend holds it again).
// An answer can be lost on its way (the browser front end's call fails after the backend acted, a
// reload comes meanwhile): the page then asks the backend where the take stands and acts on that,
// never on a guess. A project made for a recording goes only once the backend holds the recording
// again. What the page is about to hand over is noted in the tab's session storage first, so that
// a reload settles it too.
import { answerLost, type TakeStanding } from "../shell/recordServices";

/** A take being handed over: the recording, and the project made for it once there is one. */
export interface TakeNote {
  id: string;
  take: string;
  /** The recording's file, for messages. */
  path: string;
  /** The project's metadata file and its copy of the audio; null until the project is made. */
  recordPath: string | null;
  mediaPath: string | null;
}

/** The takes this tab is handing over, by take. */
export interface TakeNotes {
  put(note: TakeNote): void;
  remove(take: string): void;
  all(): TakeNote[];
}

export interface TakeSettleDeps {
  recordingSaved(id: string, take: string, audioPath: string): Promise<unknown>;
  returnFinishedRecording(id: string, take: string): Promise<unknown>;
  getRecordingTake(id: string, take: string): Promise<TakeStanding>;
  /** Removes a project this page made; answers whether it is gone. */
  removeProject(recordPath: string): Promise<boolean>;
  takeNotes: TakeNotes;
  /** The backend refused the project's copy (the recording goes back next), with its reason. */
  refused(reason: unknown): void;
  log(message: string, detail?: unknown): void;
}

/** "saved": the project holds the recording; "givenBack": the backend does again; "unsettled": not known yet, nothing went. */
export type TakeEnd = "saved" | "givenBack" | "unsettled";

/** How often a call whose answer was lost is tried again while the backend says nothing was decided. */
export const LOST_ANSWER_ATTEMPTS = 3;

type Decision =
  | { kind: "saved" | "givenBack" | "unknown" | "unsettled" }
  /** The backend answered no, and nothing was decided: the take still holds the recording. */
  | { kind: "refused"; reason: unknown };

/**
 * Makes `call` (a save or a give-back) and answers what the backend decided. A failed call is
 * followed by asking where the take stands: a lost answer of a call nothing came of is tried again.
 */
async function decide(call: () => Promise<unknown>, wanted: "saved" | "givenBack", note: TakeNote, deps: TakeSettleDeps): Promise<Decision> {
  let failure: unknown;
  for (let attempt = 1; attempt <= LOST_ANSWER_ATTEMPTS; attempt += 1) {
    try {
      await call();
      return { kind: wanted };
    } catch (error) {
      failure = error;
    }
    let standing: TakeStanding;
    try {
      standing = await deps.getRecordingTake(note.id, note.take);
    } catch (error) {
      deps.log("Could not ask the backend where a taken recording stands:", error);
      return { kind: "unsettled" };
    }
    if (standing.state === "givenBack") return { kind: "givenBack" };
    // Saved with another copy than this page's cannot come of this take: the project stays, as for an unknown one.
    if (standing.state === "saved") return { kind: note.mediaPath === null || standing.audioPath === note.mediaPath ? "saved" : "unknown" };
    if (standing.state === "unknown") return { kind: "unknown" };
    if (!answerLost(failure)) return { kind: "refused", reason: failure };
  }
  deps.log("The backend could not be told how a taken recording ends:", failure);
  return { kind: "unsettled" };
}

async function removeMadeProject(note: TakeNote, deps: TakeSettleDeps): Promise<void> {
  if (note.recordPath === null) return;
  let failure: unknown = note.recordPath;
  try {
    if (await deps.removeProject(note.recordPath)) return;
  } catch (error) {
    failure = error;
  }
  deps.log("Could not remove the project of a recording given back:", failure);
}

/**
 * Ends the take: saved when its project is made (`recordPath` set), else given back; a copy the
 * backend refuses is given back too, and the project made for it goes once the backend holds the
 * recording again. The note goes once the end is known; an unsettled take keeps its note and its
 * project, for `settleNotedTakes` to finish. Never rejects.
 */
export async function settleTake(note: TakeNote, deps: TakeSettleDeps): Promise<TakeEnd> {
  const settled = (end: TakeEnd): TakeEnd => {
    if (end !== "unsettled") deps.takeNotes.remove(note.take);
    return end;
  };
  const giveBack = async (): Promise<TakeEnd> => {
    const back = await decide(() => deps.returnFinishedRecording(note.id, note.take), "givenBack", note, deps);
    if (back.kind === "givenBack") {
      await removeMadeProject(note, deps);
      return settled("givenBack");
    }
    if (back.kind === "saved" || back.kind === "unknown") return settled("saved");
    if (back.kind === "refused") deps.log("The backend did not take the recording back:", back.reason);
    if (note.recordPath !== null) deps.log("The project of a recording not given back stays:", note.recordPath);
    return "unsettled";
  };

  if (note.recordPath === null || note.mediaPath === null) return giveBack();
  const { mediaPath } = note;
  const saved = await decide(() => deps.recordingSaved(note.id, note.take, mediaPath), "saved", note, deps);
  switch (saved.kind) {
    case "saved":
      return settled("saved");
    case "unknown":
      deps.log("The backend no longer knows a recording this page handed over; its project stays:", note.recordPath);
      return settled("saved");
    case "givenBack":
      await removeMadeProject(note, deps);
      return settled("givenBack");
    case "refused":
      deps.refused(saved.reason);
      return giveBack();
    case "unsettled":
      deps.log("The project of a recording whose hand-over is not settled stays until it is:", note.recordPath);
      return "unsettled";
  }
}

/** Settles the takes a reload or a lost answer left unsettled (skipping those in `busy`); answers those that became projects. */
export async function settleNotedTakes(busy: ReadonlySet<string>, deps: TakeSettleDeps): Promise<TakeNote[]> {
  const projects: TakeNote[] = [];
  for (const note of deps.takeNotes.all()) {
    if (busy.has(note.take)) continue;
    if ((await settleTake(note, deps)) === "saved" && note.recordPath !== null) projects.push(note);
  }
  return projects;
}

const NOTES_KEY = "lexora.recordingTakes";

function isNote(value: unknown): value is TakeNote {
  if (typeof value !== "object" || value === null) return false;
  const note = value as Record<string, unknown>;
  const textOrNull = (v: unknown) => v === null || typeof v === "string";
  return typeof note.id === "string" && typeof note.take === "string" && typeof note.path === "string" && textOrNull(note.recordPath) && textOrNull(note.mediaPath);
}

/** Notes in a web storage (the tab's session storage: a reload keeps them, another tab never sees them). */
export function storedTakeNotes(storage: () => Pick<Storage, "getItem" | "setItem"> | null): TakeNotes {
  // Without a storage (privacy settings), the notes last as long as the page.
  let fallback: TakeNote[] = [];
  const read = (): TakeNote[] => {
    try {
      const store = storage();
      if (store === null) return fallback;
      const value: unknown = JSON.parse(store.getItem(NOTES_KEY) ?? "[]");
      return Array.isArray(value) ? value.filter(isNote) : [];
    } catch {
      return fallback;
    }
  };
  const write = (notes: TakeNote[]) => {
    fallback = notes;
    try {
      storage()?.setItem(NOTES_KEY, JSON.stringify(notes));
    } catch {
      // kept in memory only
    }
  };
  return {
    put: (note) => write([...read().filter((n) => n.take !== note.take), note]),
    remove: (take) => write(read().filter((n) => n.take !== take)),
    all: read,
  };
}

/** Notes kept in memory (tests, and pages without web storage). */
export function memoryTakeNotes(): TakeNotes {
  return storedTakeNotes(() => null);
}
