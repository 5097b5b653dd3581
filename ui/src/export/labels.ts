// The time formatter and speaker label shared by every display and export of a transcript, and
// the line of time and speaker shown above a segment.
import type { TextDirection } from "../settings/settingsKeys";
import { hasSpeaker, type Segment, type SpeakerNames } from "./types";

export const NEGATIVE_TIMESTAMP_MESSAGE = "Non-negative timestamp expected";

const MS_PER_HOUR = 3_600_000;
const MS_PER_MINUTE = 60_000;
const MS_PER_SECOND = 1_000;

const pad = (value: number, width: number) => String(value).padStart(width, "0");

/**
 * A time in hundredths of a second as "[hh:]mm:ss[<separator>mmm]". Hours appear when
 * `alwaysHours` is set or the time reaches an hour. The time is taken to whole milliseconds
 * first, so a fraction of a hundredth never prints as a fractional millisecond.
 * Throws a RangeError for a negative time or one that is not a finite number.
 */
export function formatTimestamp(
  time: number,
  alwaysHours: boolean,
  separator: string,
  withMilliseconds = true,
): string {
  if (!Number.isFinite(time) || time < 0) throw new RangeError(NEGATIVE_TIMESTAMP_MESSAGE);
  let ms = Math.round(time * 10);
  const hours = Math.floor(ms / MS_PER_HOUR);
  ms -= hours * MS_PER_HOUR;
  const minutes = Math.floor(ms / MS_PER_MINUTE);
  ms -= minutes * MS_PER_MINUTE;
  const seconds = Math.floor(ms / MS_PER_SECOND);
  ms -= seconds * MS_PER_SECOND;

  let text = alwaysHours || hours !== 0 ? `${pad(hours, 2)}:` : "";
  text += `${pad(minutes, 2)}:${pad(seconds, 2)}`;
  if (withMilliseconds) text += separator + pad(ms, 3);
  return text;
}

/** The name the user gave to a speaker, trimmed; undefined when none (or only blanks) was given. */
export function givenSpeakerName(index: number, speakerNames?: SpeakerNames): string | undefined {
  const named = speakerNames?.[String(index)];
  const name = typeof named === "string" ? named.trim() : "";
  return name !== "" ? name : undefined;
}

/** The name the user gave to a speaker, else "<label> <index + 1>" ("Speaker 1" for index 0). */
export function speakerDisplayName(index: number, speakerLabel: string, speakerNames?: SpeakerNames): string {
  return givenSpeakerName(index, speakerNames) ?? `${speakerLabel} ${index + 1}`;
}

/** What the metadata line depends on. */
export interface MetadataOptions {
  showTimestamps: boolean;
  showSpeakers: boolean;
  direction: TextDirection;
  speakerLabel: string;
  speakerNames?: SpeakerNames;
}

const LEFT_TO_RIGHT_ISOLATE = "\u2066";
const POP_DIRECTIONAL_ISOLATE = "\u2069";

/**
 * The line of time range and speaker above a segment ("00:01.000 --> 00:03.500 · Speaker 1"),
 * each part only when shown; empty when neither is. In a right-to-left export the range is
 * isolated as left-to-right so its digits and arrow keep their order.
 */
export function segmentMetadata(segment: Segment, options: MetadataOptions): string {
  const parts: string[] = [];
  if (options.showTimestamps) {
    const range = `${formatTimestamp(segment.start, false, ".")} --> ${formatTimestamp(segment.stop, false, ".")}`;
    parts.push(options.direction === "rtl" ? LEFT_TO_RIGHT_ISOLATE + range + POP_DIRECTIONAL_ISOLATE : range);
  }
  if (options.showSpeakers && hasSpeaker(segment)) {
    parts.push(speakerDisplayName(segment.speaker, options.speakerLabel, options.speakerNames));
  }
  return parts.join(" \u00b7 ");
}
