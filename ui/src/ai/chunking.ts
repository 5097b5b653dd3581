// Cutting a transcript into parts that fit one language-model request, and the requests of a
// summary: one streamed request when the transcript fits, else one request per part (the map
// step) and a final streamed request over the numbered part results.
import { fillPrompt } from "./prompt";
import { utf8Length } from "./tokens";

/**
 * The lines grouped into parts of whole lines, each part's lines joined with line feeds.
 * `inputBudget` is the byte budget of one request's input (the input budget of the model's context
 * size); the prompt's own text (the prompt filled with an empty transcript) is taken off it, and
 * every line counts its bytes plus one for its line feed. A line that alone exceeds what is left
 * forms a part by itself, so with nothing left every line does. No lines give one empty part.
 */
export function chunkLines(lines: readonly string[], promptText: string, inputBudget: number): string[] {
  const budget = inputBudget - utf8Length(promptText);
  const parts: string[] = [];
  let current: string[] = [];
  let count = 0;
  for (const line of lines) {
    const lineCount = utf8Length(line) + 1;
    if (count + lineCount > budget && current.length > 0) {
      parts.push(current.join("\n"));
      current = [];
      count = 0;
    }
    current.push(line);
    count += lineCount;
  }
  if (current.length > 0) parts.push(current.join("\n"));
  return parts.length > 0 ? parts : [""];
}

/**
 * The parts to send, one request each. Parts without any text (blank lines cut off by the budget,
 * such as the empty line after the transcript's last line feed) would only ask the model about
 * nothing, so they are left out; when nothing but blank text exists, it goes as one part.
 */
export function requestParts(lines: readonly string[], promptText: string, inputBudget: number): string[] {
  const parts = chunkLines(lines, promptText, inputBudget);
  const withText = parts.filter((part) => part.trim() !== "");
  return withText.length > 0 ? withText : [parts.join("\n")];
}

/** The map step's answers as the final request's transcript, each under "--- Part i of n ---". */
export function numberedPartResults(answers: readonly string[]): string {
  return answers.map((answer, i) => `--- Part ${i + 1} of ${answers.length} ---\n${answer.trim()}`).join("\n\n");
}

export interface SummaryPlan {
  /** The map step's prompts, asked one after another; empty when the transcript fits one request. */
  mapPrompts: string[];
  /** The final, streamed prompt, given the map step's answers in order (ignored without a map step). */
  finalPrompt(mapAnswers: readonly string[]): string;
}

/**
 * The requests that summarise `transcriptText` (the plain text of a transcript, ending in a line
 * feed) with `template`. The same prompt serves the map step and the final request; in the final
 * request of a multi-part run the numbered part results stand where the transcript would.
 */
export function planSummary(
  template: string,
  values: { language: string; speakers: string },
  transcriptText: string,
  inputBudget: number,
): SummaryPlan {
  const fill = (transcript: string) => fillPrompt(template, { ...values, transcript });
  const parts = requestParts(transcriptText.split("\n"), fill(""), inputBudget);
  if (parts.length === 1) return { mapPrompts: [], finalPrompt: () => fill(parts[0]) };
  return { mapPrompts: parts.map(fill), finalPrompt: (answers) => fill(numberedPartResults(answers)) };
}
