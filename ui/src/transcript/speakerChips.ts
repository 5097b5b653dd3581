// Speakers of a transcript and the rules of the speaker chip: which chip a line shows, what the
// rename field holds and accepts, and what choosing a speaker for a line does. Labels are looked up
// by speaker number, so a rename applies to every line of that speaker at once.
import { givenSpeakerName, speakerDisplayName } from "../export/labels";
import { hasSpeaker, type Segment, type SpeakerNames } from "../export/types";
import { t } from "../i18n";

/** Longest speaker name the rename field takes; longer input is cut off. */
export const SPEAKER_NAME_MAX_LENGTH = 64;

/** The distinct speaker numbers present in the segments, ascending. */
export function transcriptSpeakers(segments: readonly Segment[]): number[] {
  const speakers = new Set<number>();
  for (const segment of segments) if (hasSpeaker(segment)) speakers.add(segment.speaker);
  return [...speakers].sort((a, b) => a - b);
}

/** The number "New speaker" assigns: one above the highest speaker, 0 when there is none. */
export function newSpeakerNumber(speakers: readonly number[]): number {
  return speakers.length === 0 ? 0 : Math.max(...speakers) + 1;
}

/** A speaker's label in the interface language: the given name, else "Speaker n" (n from 1). */
export function speakerLabel(speaker: number, speakerNames?: SpeakerNames, locale?: string): string {
  return speakerDisplayName(speaker, t("speakerPrefix", undefined, locale), speakerNames);
}

/** The rename field's content: the speaker's custom name, or nothing. */
export function speakerNameField(speaker: number, speakerNames?: SpeakerNames): string {
  return givenSpeakerName(speaker, speakerNames) ?? "";
}

/** The rename field's placeholder: the default label ("Speaker 2" for speaker 1). */
export function speakerNamePlaceholder(speaker: number, locale?: string): string {
  return speakerLabel(speaker, undefined, locale);
}

/** Typed or pasted text cut to the field's length, never inside a character. */
export function limitSpeakerName(text: string): string {
  const characters = Array.from(text);
  return characters.length <= SPEAKER_NAME_MAX_LENGTH ? text : characters.slice(0, SPEAKER_NAME_MAX_LENGTH).join("");
}

/**
 * What a line shows for its speaker: "none"; "assign" (the dashed "Speaker" button, for a line
 * without a speaker in an editable transcript that has speakers); "label" (plain text);
 * "rename" (the label as a button).
 */
export type SpeakerChipKind = "none" | "assign" | "label" | "rename";

export function speakerChipKind(segment: Segment, editable: boolean, speakerCount: number): SpeakerChipKind {
  if (hasSpeaker(segment)) return editable ? "rename" : "label";
  return editable && speakerCount > 0 ? "assign" : "none";
}

/** A chip of the pop-over: a speaker of the transcript, or "New speaker". */
export type SpeakerChoice = number | "new";

export interface SpeakerChoiceEffect {
  /** The name typed in the field, to save for the line's current speaker first (null: no field). */
  saveName: { speaker: number; name: string } | null;
  /** The speaker to assign to the line; null when it already has it. */
  assign: number | null;
}

/**
 * Choosing a chip: the name typed for the line's current speaker is saved (as on closing), then
 * the chosen speaker, when it differs, is assigned to the line.
 */
export function chooseSpeaker(
  current: number | undefined,
  typedName: string,
  choice: SpeakerChoice,
  speakers: readonly number[],
): SpeakerChoiceEffect {
  const chosen = choice === "new" ? newSpeakerNumber(speakers) : choice;
  return {
    saveName: current === undefined ? null : { speaker: current, name: typedName },
    assign: chosen === current ? null : chosen,
  };
}

/**
 * The name to save when the pop-over closes other than by choosing a chip: the typed name for
 * the line's speaker, unless Escape in the field closed it (or the line has no speaker).
 */
export function nameSavedOnClose(current: number | undefined, typedName: string, escaped: boolean): { speaker: number; name: string } | null {
  return current === undefined || escaped ? null : { speaker: current, name: typedName };
}
