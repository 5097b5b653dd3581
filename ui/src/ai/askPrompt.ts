// The prompt of a question about a transcript: an instruction, the transcript (or, when it is too
// long for one request, its summary or its beginning), the earlier questions and the new one.
import type { ThreadEntry } from "../projects/projectFormat";
import { utf8Length } from "./tokens";

/** Room kept free in the request for the instruction, the earlier questions and the question. */
export const ASK_RESERVE_BYTES = 2000;

const ASK_INSTRUCTION =
  "Answer the question about this transcript in {language}, using markdown. Be direct and specific; quote the transcript where it helps. If the transcript does not say, say so.";

export interface AskContext {
  /** The transcript's plain text (one "[speaker] text" line per segment). */
  transcriptText: string;
  /** The job's summary, when it has one. */
  summary?: string;
  /** The earlier questions with their answers, in the order asked. */
  thread: readonly ThreadEntry[];
  /** The input budget in UTF-8 bytes of the model's context size. */
  inputBudget: number;
  /** The interface language's English name. */
  language: string;
}

/** What stands for the transcript: the whole text when it fits, else the summary, else its beginning. */
export function askTranscriptBlock(context: Pick<AskContext, "transcriptText" | "summary" | "inputBudget">): { heading: string; text: string } {
  const room = context.inputBudget - ASK_RESERVE_BYTES;
  if (utf8Length(context.transcriptText) < room) return { heading: "Transcript", text: context.transcriptText };
  if (context.summary) return { heading: "Transcript (summary)", text: context.summary };
  return { heading: "Transcript", text: Array.from(context.transcriptText).slice(0, Math.max(0, room)).join("") };
}

/** The whole prompt: its blocks joined with an empty line, the earlier questions only when there are some. */
export function askPrompt(context: AskContext, question: string): string {
  const { heading, text } = askTranscriptBlock(context);
  const blocks = [
    ASK_INSTRUCTION.split("{language}").join(context.language),
    `${heading}:\n"""\n${text}\n"""`,
    context.thread.length > 0
      ? "Earlier questions:\n" + context.thread.map((entry) => `Q: ${entry.question}\nA: ${entry.answer}`).join("\n\n")
      : "",
    `Question: ${question.trim()}`,
  ];
  return blocks.filter((block) => block !== "").join("\n\n");
}
