// Participant identification: which speakers of a hearing are the judge, the prosecutor, the
// defence and so on, read from the opening of the hearing and offered as suggested speaker names.
import { formatTimestamp } from "../export/labels";
import type { Segment } from "../projects/projectFormat";
import { isJsonRecord, parseModelJson, trimmedText } from "./modelJson";

/** Sent in English whatever the interface language; {language} names the language of the labels. */
export const PARTICIPANTS_PROMPT = `You are a legal assistant specialized in judicial hearing procedural accreditation and opening statements.
Analyze this opening segment of a judicial hearing. Each intervention is tagged with [Speaker X] and its start time.

Your mission is to identify the real participants and their procedural roles (Judge, Prosecutor/Ministerio Público, Defense Counsel, Defendant/Accused, Court Clerk/Secretario, Witness, Expert, Victim) based strictly on how they formally introduce themselves, state their name/credentials, or when the judge/court formally addresses them by name and role.

Return ONLY valid JSON. Do not wrap in markdown or add commentary. Write labels in {language}.
Rules:
1. Ground every identification strictly on explicit quotes in the transcript. Do not invent names or roles.
2. If a speaker introduces themselves or is addressed (e.g., "Preside esta audiencia el Juez Tomás Ferrer", "Comparece el agente del Ministerio Público Licenciado Luis Paredes", "Por la defensa técnica el Licenciado Sergio Navarro"), extract their speakerId, role, fullName, and an optimal display label (e.g. "Juez Tomás Ferrer", "Fiscal Paredes", "Defensor Navarro", "Secretario").
3. Assign confidence "high" if they state their own name and role, "medium" if their role or name is derived clearly from context, or "low" if uncertain.
4. If no clear identification exists for a speakerId, omit it.

Format strictly as:
{
  "participants": [
    {
      "speakerId": 0,
      "role": "judge|prosecutor|defense|defendant|clerk|witness|expert|victim|other",
      "roleLabel": "Juez / Fiscal / Defensor...",
      "fullName": "Tomás Ferrer",
      "label": "Juez Tomás Ferrer",
      "confidence": "high|medium|low",
      "quote": "short verbatim quote"
    }
  ]
}

Opening Transcript:
"""
{transcript}
"""`;

export const PARTICIPANT_ROLES = [
  "judge",
  "prosecutor",
  "defense",
  "defendant",
  "clerk",
  "witness",
  "expert",
  "victim",
  "other",
] as const;

export type ParticipantRole = (typeof PARTICIPANT_ROLES)[number];

export interface ParticipantSuggestion {
  /** The speaker number as the transcript stores it (0 for the first speaker). */
  speakerId: number;
  role: ParticipantRole;
  roleLabel?: string;
  fullName?: string;
  /** The name to give the speaker. */
  label: string;
  confidence: "high" | "medium";
  quote: string;
}

export interface SpeakerSuggestion {
  participants: ParticipantSuggestion[];
}

// The opening of a hearing: the first ten minutes, at most 60 segments (times in hundredths).
const OPENING_WINDOW = 60_000;
const OPENING_MAX_SEGMENTS = 60;
const OPENING_FALLBACK_SEGMENTS = 30;

/** The segments sent for identification: those starting within ten minutes of the first one. */
export function openingSegments<S extends Segment>(segments: readonly S[]): S[] {
  if (segments.length === 0) return [];
  const first = segments[0].start;
  const windowEnd = (typeof first === "number" ? first : 0) + OPENING_WINDOW;
  const opening = segments.filter((segment) => segment.start <= windowEnd).slice(0, OPENING_MAX_SEGMENTS);
  return opening.length > 0 ? opening : segments.slice(0, OPENING_FALLBACK_SEGMENTS);
}

/**
 * The opening as sent, lines joined with line feeds: "[00:00:05] [Speaker 0] text". Speakers go by
 * their stored number (no speaker counts as 0), which the model answers with as speakerId.
 */
export function participantsTranscriptText(segments: readonly Segment[], speakerLabel: string): string {
  return segments
    .map((segment) => {
      const speaker = typeof segment.speaker === "number" ? segment.speaker : 0;
      return `[${formatTimestamp(segment.start, true, "", false)}] [${speakerLabel} ${speaker}] ${segment.text.trim()}`;
    })
    .join("\n");
}

function readParticipant(entry: unknown): ParticipantSuggestion | undefined {
  if (!isJsonRecord(entry)) return undefined;
  const speakerId = entry.speakerId;
  if (typeof speakerId !== "number" || !Number.isInteger(speakerId) || speakerId < 0) return undefined;
  const role = typeof entry.role === "string" ? entry.role.toLowerCase().trim() : "";
  const fullName = trimmedText(entry.fullName);
  const roleLabel = trimmedText(entry.roleLabel);
  const confidence = entry.confidence === "high" || entry.confidence === "low" ? entry.confidence : "medium";
  if (confidence === "low") return undefined;
  const participant: ParticipantSuggestion = {
    speakerId,
    role: (PARTICIPANT_ROLES as readonly string[]).includes(role) ? (role as ParticipantRole) : "other",
    label: trimmedText(entry.label) ?? fullName ?? roleLabel ?? `Speaker ${speakerId + 1}`,
    confidence,
    quote: typeof entry.quote === "string" ? entry.quote.trim() : "",
  };
  if (roleLabel !== undefined) participant.roleLabel = roleLabel;
  if (fullName !== undefined) participant.fullName = fullName;
  return participant;
}

/**
 * The participants in a model's answer, in its order, without those identified with low
 * confidence; undefined when the answer holds no object with a "participants" list.
 */
export function parseParticipants(answer: string): SpeakerSuggestion | undefined {
  const value = parseModelJson(answer);
  if (!isJsonRecord(value) || !Array.isArray(value.participants)) return undefined;
  return { participants: value.participants.flatMap((entry) => readParticipant(entry) ?? []) };
}

/** The names a suggestion gives, by speaker number as text; a later entry for the same speaker wins. */
export function suggestedSpeakerNames(suggestion: SpeakerSuggestion): Record<string, string> {
  const names: Record<string, string> = {};
  for (const participant of suggestion.participants) {
    if (participant.label !== "") names[String(participant.speakerId)] = participant.label;
  }
  return names;
}

/** The speaker names after applying a suggestion: its names over the stored ones, other speakers kept. */
export function applySuggestedNames(
  speakerNames: Readonly<Record<string, string>> | undefined,
  suggestion: SpeakerSuggestion,
): Record<string, string> {
  return { ...speakerNames, ...suggestedSpeakerNames(suggestion) };
}
