// The parts of a transcript that the exports read. Structurally a subset of the project's segment
// record, so a project's segments can be passed as they are.

/** One line of a transcript; times in hundredths of a second. */
export interface Segment {
  start: number;
  stop: number;
  text: string;
  /** Speaker index from 0; absent when no speaker is assigned. */
  speaker?: number;
}

/** The names the user gave to speakers, keyed by the speaker index as text ("0", "1", ...). */
export type SpeakerNames = Readonly<Record<string, string>>;

/** Whether a segment carries a speaker index (a stored null counts as none). */
export function hasSpeaker(segment: Segment): segment is Segment & { speaker: number } {
  return typeof segment.speaker === "number";
}
