// The hearing analysis: its prompt, the transcript form it is sent with, reading and validating the
// model's JSON answer, merging the answers of a transcript cut into parts, and the stored form.
import { formatTimestamp, speakerDisplayName } from "../export/labels";
import type { Segment } from "../projects/projectFormat";
import { requestParts } from "./chunking";
import { isJsonRecord, parseModelJson, trimmedText } from "./modelJson";
import { fillPrompt } from "./prompt";

/** Sent in English whatever the interface language; {language} names the language of the answer. */
export const ANALYSIS_PROMPT = `You are an evidence-grounded assistant for reviewing a judicial hearing transcript.
Return ONLY valid JSON. Do not use markdown fences or commentary. Write all explanatory text in {language}.
Use only information explicitly present in the transcript. Do not invent facts, speaker identities, timestamps, legal conclusions, or certainty.
Timestamps in the transcript are in seconds. Copy them into start and end as numbers. Use null when an exact source timestamp is unavailable.
Questions are utterances that seek information, answers are responsive statements, objections are explicit procedural objections, contradictions are possible inconsistencies between two statements, and relevantStatements are factual or procedural declarations that may matter to the case.
Every item must include a short text and a source quote. Keep quotes short and exact. Use empty arrays when nothing is found.

Return exactly this shape:
{
  "overview": "brief neutral overview",
  "questions": [{"text":"...","quote":"...","start":0,"end":1,"speaker":"...","confidence":"high"}],
  "answers": [{"text":"...","quote":"...","start":0,"end":1,"speaker":"...","confidence":"high"}],
  "objections": [{"text":"...","quote":"...","start":0,"end":1,"speaker":"...","confidence":"high"}],
  "contradictions": [{"description":"possible inconsistency","first":{"quote":"...","start":0,"end":1,"speaker":"..."},"second":{"quote":"...","start":0,"end":1,"speaker":"..."},"confidence":"medium"}],
  "relevantStatements": [{"label":"fact|admission|denial|ruling|promise|other","text":"...","quote":"...","start":0,"end":1,"speaker":"...","confidence":"high"}],
  "timeline": [{"title":"event","description":"what happened","quote":"...","start":0,"end":1,"speaker":"..."}]
}

Transcript:
"""
{transcript}
"""`;

export type Confidence = "high" | "medium" | "low";

// Type aliases rather than interfaces so that an analysis is a plain JSON record where one is stored.
/** Where an item comes from; times in seconds. */
export type AnalysisSource = { quote: string; start?: number; end?: number; speaker?: string };

export type AnalysisItem = AnalysisSource & { text: string; label?: string; confidence?: Confidence };

export type AnalysisContradiction = {
  description: string;
  first: AnalysisSource;
  second: AnalysisSource;
  confidence?: Confidence;
};

export type TimelineEvent = AnalysisSource & { title: string; description: string };

export type HearingAnalysis = {
  overview: string;
  questions: AnalysisItem[];
  answers: AnalysisItem[];
  objections: AnalysisItem[];
  contradictions: AnalysisContradiction[];
  relevantStatements: AnalysisItem[];
  timeline: TimelineEvent[];
};

/** The analysis as kept with a transcript: the JSON text and the same analysis as an object. */
export type StoredAnalysis = { raw: string; structured: HearingAnalysis };

// ---- transcript form ----

const clock = (hundredths: number) => formatTimestamp(hundredths, true, "", false);

/**
 * The transcript as sent for analysis, lines joined with line feeds:
 * "[00:00:01-00:00:04] [Speaker 1] text" (the speaker part only when the segment has one).
 */
export function analysisTranscriptText(
  segments: readonly Segment[],
  speakerLabel: string,
  speakerNames?: Readonly<Record<string, string>>,
): string {
  return segments
    .map((segment) => {
      const speaker =
        typeof segment.speaker === "number"
          ? ` [${speakerDisplayName(segment.speaker, speakerLabel, speakerNames)}]`
          : "";
      return `[${clock(segment.start)}-${clock(segment.stop)}]${speaker} ${segment.text.trim()}`;
    })
    .join("\n");
}

/**
 * One filled analysis prompt per part of the transcript: a single prompt (streamed) when it fits
 * the input budget, else one per part, asked one after another and merged.
 */
export function analysisPrompts(
  transcriptText: string,
  values: { language: string; speakers: string },
  inputBudget: number,
): string[] {
  const fill = (transcript: string) => fillPrompt(ANALYSIS_PROMPT, { ...values, transcript });
  return requestParts(transcriptText.split("\n"), fill(""), inputBudget).map(fill);
}

// ---- reading the answer ----

const confidenceOf = (value: unknown): Confidence | undefined =>
  value === "high" || value === "medium" || value === "low" ? value : undefined;

const finite = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

// Members are added in a fixed order (source first) and only when present, so that the stored
// JSON text lists them the same way every time and leaves absent ones out.
function readSource(value: unknown): AnalysisSource {
  if (!isJsonRecord(value)) return { quote: "" };
  const source: AnalysisSource = { quote: typeof value.quote === "string" ? value.quote : "" };
  const start = finite(value.start);
  const end = finite(value.end);
  if (start !== undefined) source.start = start;
  if (end !== undefined) source.end = end;
  if (typeof value.speaker === "string") source.speaker = value.speaker;
  return source;
}

const listOf = <T>(value: unknown, read: (entry: Record<string, unknown>) => T | undefined): T[] =>
  Array.isArray(value) ? value.flatMap((entry) => (isJsonRecord(entry) ? (read(entry) ?? []) : [])) : [];

function readItem(entry: Record<string, unknown>): AnalysisItem | undefined {
  const text = trimmedText(entry.text);
  if (text === undefined) return undefined;
  const item: AnalysisItem = { ...readSource(entry), text };
  if (typeof entry.label === "string") item.label = entry.label;
  const confidence = confidenceOf(entry.confidence);
  if (confidence) item.confidence = confidence;
  return item;
}

function readContradiction(entry: Record<string, unknown>): AnalysisContradiction | undefined {
  const description = trimmedText(entry.description);
  if (description === undefined) return undefined;
  const contradiction: AnalysisContradiction = {
    description,
    first: readSource(entry.first),
    second: readSource(entry.second),
  };
  const confidence = confidenceOf(entry.confidence);
  if (confidence) contradiction.confidence = confidence;
  return contradiction;
}

function readTimelineEvent(entry: Record<string, unknown>): TimelineEvent | undefined {
  const title = trimmedText(entry.title);
  const description = trimmedText(entry.description);
  if (title === undefined || description === undefined) return undefined;
  return { ...readSource(entry), title, description };
}

/**
 * The analysis in a model's answer, with every item checked and unusable items dropped; undefined
 * when the answer holds no JSON object, or one with neither an overview nor a timeline list.
 */
export function parseAnalysis(answer: string): HearingAnalysis | undefined {
  const value = parseModelJson(answer);
  if (!isJsonRecord(value)) return undefined;
  const overview = typeof value.overview === "string" ? value.overview.trim() : "";
  if (overview === "" && !Array.isArray(value.timeline)) return undefined;
  return {
    overview,
    questions: listOf(value.questions, readItem),
    answers: listOf(value.answers, readItem),
    objections: listOf(value.objections, readItem),
    contradictions: listOf(value.contradictions, readContradiction),
    relevantStatements: listOf(value.relevantStatements, readItem),
    timeline: listOf(value.timeline, readTimelineEvent),
  };
}

// ---- merging and storing ----

/**
 * The part analyses as one: overviews joined with an empty line, lists concatenated in part order,
 * the timeline sorted by start with events without a start last (the sort keeps equal keys in order).
 */
export function mergeAnalyses(parts: readonly HearingAnalysis[]): HearingAnalysis {
  return {
    overview: parts
      .map((part) => part.overview)
      .filter((overview) => overview !== "")
      .join("\n\n"),
    questions: parts.flatMap((part) => part.questions),
    answers: parts.flatMap((part) => part.answers),
    objections: parts.flatMap((part) => part.objections),
    contradictions: parts.flatMap((part) => part.contradictions),
    relevantStatements: parts.flatMap((part) => part.relevantStatements),
    timeline: parts.flatMap((part) => part.timeline).sort(byStart),
  };
}

function byStart(a: TimelineEvent, b: TimelineEvent): number {
  if (a.start === undefined || b.start === undefined) return (a.start === undefined ? 1 : 0) - (b.start === undefined ? 1 : 0);
  return a.start - b.start;
}

/** Whether a merged analysis says anything worth storing: an overview, a timeline event or a relevant statement. */
export function hasAnalysisContent(analysis: HearingAnalysis): boolean {
  return analysis.overview !== "" || analysis.timeline.length > 0 || analysis.relevantStatements.length > 0;
}

/** The stored form: the analysis as JSON text with two-space indentation, and as an object. */
export function storedAnalysis(analysis: HearingAnalysis): StoredAnalysis {
  return { raw: JSON.stringify(analysis, null, 2), structured: analysis };
}
