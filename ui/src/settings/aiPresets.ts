// The fixed prompt presets of the language-model tasks, in the order they are offered.
import type { MessageKey } from "../i18n";

export type PromptTask = "summary" | "dictation";

export interface PromptPreset {
  id: string;
  task: PromptTask;
  prompt: string;
}

const PROMPT_HEAD = "Output only the requested content. No introductions, explanations, or commentary.\n\n";

export const promptPresets: readonly PromptPreset[] = [
  { id: "summary", task: "summary", prompt: PROMPT_HEAD + "Write a concise summary of this transcript in {language} using markdown. Include:\n- A short overview paragraph\n- 3-5 key takeaways as bullet points\n- Action items as a checklist if there are any\n\n\"\"\"\n{transcript}\n\"\"\"" },
  { id: "meeting-notes", task: "summary", prompt: PROMPT_HEAD + "Turn this transcript into structured meeting notes in {language} using markdown. Include:\n- **Topics discussed** as headings\n- Key points under each topic\n- **Decisions** highlighted in bold\n- **Action items** as a checklist at the end\n\n\"\"\"\n{transcript}\n\"\"\"" },
  { id: "tldr", task: "summary", prompt: PROMPT_HEAD + "Write a TL;DR of this transcript in {language} using markdown. Start with a one-paragraph overview, then list the 3-5 most important takeaways as bold bullet points.\n\n\"\"\"\n{transcript}\n\"\"\"" },
  { id: "translate", task: "summary", prompt: PROMPT_HEAD + "Translate this transcript into {language} (the current app language). Preserve the original structure and formatting. Use markdown headings and paragraphs. Do not wrap the output in fenced code blocks.\n\n\"\"\"\n{transcript}\n\"\"\"" },
  { id: "article", task: "summary", prompt: PROMPT_HEAD + "Rewrite this transcript as a clean, well-structured article in {language}. Use markdown headings and paragraphs.\n\n\"\"\"\n{transcript}\n\"\"\"" },
  { id: "punctuation", task: "dictation", prompt: PROMPT_HEAD + "This is dictated speech. Fix punctuation, capitalization and obvious speech-to-text mistakes. Keep every word and the original language; do not add, remove, translate, summarize or rephrase anything. Return the corrected text only.\n\n\"\"\"\n{text}\n\"\"\"" },
  { id: "formal", task: "dictation", prompt: PROMPT_HEAD + "This is dictated speech. Rewrite it as polished, formal prose in the same language, keeping the meaning and every fact. Return the text only.\n\n\"\"\"\n{text}\n\"\"\"" },
  { id: "casual", task: "dictation", prompt: PROMPT_HEAD + "This is dictated speech. Make it read like a relaxed chat message in the same language, keeping the meaning. Return the text only.\n\n\"\"\"\n{text}\n\"\"\"" },
];

/** The prompt of a preset id; "" for an id that is not in the list. */
export function presetPrompt(id: string): string {
  return promptPresets.find((preset) => preset.id === id)?.prompt ?? "";
}

const presetNames: Readonly<Record<string, MessageKey>> = {
  summary: "presetSummary",
  "meeting-notes": "presetMeetingNotes",
  tldr: "presetTldr",
  translate: "presetTranslate",
  article: "presetArticle",
  punctuation: "presetPunctuation",
  formal: "presetFormal",
  casual: "presetCasual",
};

/** The message that names a preset; "custom" and any id not in the list read as the custom prompt. */
export function presetNameKey(id: string): MessageKey {
  return Object.hasOwn(presetNames, id) ? presetNames[id] : "presetCustom";
}
