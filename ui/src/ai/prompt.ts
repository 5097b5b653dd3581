// Filling a prompt template and the values that go into it: the interface language's name, the
// named speakers and the plain-text form of a transcript used by summaries and questions.
import { speakerDisplayName } from "../export/labels";
import type { Segment } from "../projects/projectFormat";

export interface PromptValues {
  transcript?: string;
  text?: string;
  language?: string;
  speakers?: string;
}

// split/join inserts the value literally ("$&" in a transcript stays "$&").
const replaceEvery = (template: string, token: string, value: string) => template.split(token).join(value);

/**
 * The template with its placeholders replaced, in a fixed order. "%s" is the older form of
 * "{transcript}"; a dictation prompt's "{text}" receives the transcript in a summary. A value that
 * contains a later placeholder has that placeholder replaced too.
 */
export function fillPrompt(template: string, values: PromptValues): string {
  const fallback = values.transcript ?? values.text ?? "";
  let out = replaceEvery(template, "%s", fallback);
  out = replaceEvery(out, "{transcript}", values.transcript ?? fallback);
  out = replaceEvery(out, "{text}", values.text ?? fallback);
  out = replaceEvery(out, "{language}", values.language ?? "");
  out = replaceEvery(out, "{speakers}", values.speakers ?? "");
  return out;
}

/**
 * The English name of an interface locale ("American English", "European Spanish"), which tells
 * the model in which language to answer; "English" when the platform names none.
 */
export function appLanguageName(locale: string): string {
  try {
    const name = new Intl.DisplayNames(["en"], { type: "language" }).of(locale);
    return name && name !== locale ? name : "English";
  } catch {
    return "English";
  }
}

/** The named speakers in ascending speaker number, joined with ", "; blank names count as unnamed. */
export function speakerList(speakerNames?: Readonly<Record<string, string>>): string {
  if (!speakerNames) return "";
  return Object.entries(speakerNames)
    .filter(([key, name]) => /^\d+$/.test(key) && typeof name === "string" && name.trim() !== "")
    .sort(([a], [b]) => Number(a) - Number(b))
    .map(([, name]) => name.trim())
    .join(", ");
}

/**
 * The transcript as sent for summaries and questions: one line per segment, each ended by a line
 * feed, "[speaker] text" or the text alone; no times. `speakerLabel` is the localised word for an
 * unnamed speaker ("Speaker" gives "Speaker 1" for speaker 0).
 */
export function summaryTranscriptText(
  segments: readonly Segment[],
  speakerLabel: string,
  speakerNames?: Readonly<Record<string, string>>,
): string {
  return segments
    .map((segment) => {
      const text = segment.text.trim();
      return typeof segment.speaker === "number"
        ? `[${speakerDisplayName(segment.speaker, speakerLabel, speakerNames)}] ${text}\n`
        : `${text}\n`;
    })
    .join("");
}
