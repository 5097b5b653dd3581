// What the AI settings section does to the "ai" value, without rendering: platform choice, task
// edits, presets, prompt placeholders, the trial's prompt and the links to the providers' pages.
// Every function returns a complete new value; the section writes it whole.
import { AI_PLATFORMS, defaultModel, type AiConnection, type AiPlatform, type AiSettings } from "../../settings/aiSettings";
import type { MessageKey } from "../../i18n";
import { fillPrompt } from "../prompt";
import { promptPresets, type PromptPreset, type PromptTask } from "../../settings/aiPresets";

export { AI_PLATFORMS };

/** The Ollama server of the local machine, used while the setting names none. */
export const LOCAL_OLLAMA_BASE = "http://localhost:11434";

export const CONTEXT_TOKENS_MIN = 4096;
export const CONTEXT_TOKENS_MAX = 1048576;
export const CONTEXT_TOKENS_STEP = 4096;

/** The providers' own pages the section links to. */
export const PROVIDER_PAGES = {
  claudeKeys: "https://console.anthropic.com/settings/keys",
  claudeModels: "https://docs.anthropic.com/en/docs/about-claude/models",
  claudeSpendLimit: "https://console.anthropic.com/settings/limits",
  claudeCost: "https://console.anthropic.com/settings/cost",
  ollamaLibrary: "https://ollama.com/library/",
} as const;

/** The Ollama library page of a model (the typed name as it stands). */
export function ollamaModelPage(model: string): string {
  // Tags keep their colon ("gemma4:e2b"); spaces and the like are escaped.
  return PROVIDER_PAGES.ollamaLibrary + encodeURI(model.trim());
}

export function platformName(platform: AiPlatform): string {
  return platform === "openai" ? "OpenAI Compatible" : platform === "ollama" ? "Ollama" : "Claude";
}

/** Choosing a platform also takes its default model (a typed model is replaced). */
export function choosePlatform(ai: AiSettings, platform: AiPlatform): AiSettings {
  return withConnection(ai, { platform, model: defaultModel(platform) });
}

export function withConnection(ai: AiSettings, patch: Partial<AiConnection>): AiSettings {
  return { ...ai, connection: { ...ai.connection, ...patch } };
}

type SummaryTask = AiSettings["tasks"]["summary"];
type DictationTask = AiSettings["tasks"]["dictation"];
export type TaskSettings = SummaryTask | DictationTask;

export function withTask(ai: AiSettings, task: "summary", patch: Partial<SummaryTask>): AiSettings;
export function withTask(ai: AiSettings, task: PromptTask, patch: Partial<DictationTask>): AiSettings;
export function withTask(ai: AiSettings, task: PromptTask, patch: Partial<SummaryTask>): AiSettings {
  return { ...ai, tasks: { ...ai.tasks, [task]: { ...ai.tasks[task], ...patch } } };
}

export function presetsOf(task: PromptTask): PromptPreset[] {
  return promptPresets.filter((preset) => preset.task === task);
}

/** A preset chip replaces the prompt with the preset's own. */
export function choosePreset(ai: AiSettings, task: PromptTask, preset: PromptPreset): AiSettings {
  return withTask(ai, task, { preset: preset.id, prompt: preset.prompt });
}

/** Any edit of the prompt makes it a custom one. */
export function editPrompt(ai: AiSettings, task: PromptTask, prompt: string): AiSettings {
  return withTask(ai, task, { preset: "custom", prompt });
}

export interface PlaceholderEntry {
  token: string;
  hint: MessageKey;
}

export const PLACEHOLDERS: Readonly<Record<PromptTask, readonly PlaceholderEntry[]>> = {
  summary: [
    { token: "{transcript}", hint: "placeholderTranscript" },
    { token: "{language}", hint: "placeholderLanguage" },
    { token: "{speakers}", hint: "placeholderSpeakers" },
  ],
  dictation: [
    { token: "{text}", hint: "placeholderText" },
    { token: "{language}", hint: "placeholderLanguage" },
  ],
};

/** The placeholder without which the model never sees the task's text. */
export function mainPlaceholder(task: PromptTask): string {
  return task === "summary" ? "{transcript}" : "{text}";
}

/** "%s" is the older form of the main placeholder and still counts. */
export function promptHasPlaceholder(task: PromptTask, prompt: string): boolean {
  return prompt.includes(mainPlaceholder(task)) || prompt.includes("%s");
}

/**
 * The prompt with `token` in place of the selection [start, end) (at the end without one), and
 * the caret position right after the token.
 */
export function insertToken(prompt: string, token: string, selection: { start: number; end: number } | null): { prompt: string; caret: number } {
  const start = selection ? Math.max(0, Math.min(selection.start, prompt.length)) : prompt.length;
  const end = selection ? Math.max(start, Math.min(selection.end, prompt.length)) : prompt.length;
  return { prompt: prompt.slice(0, start) + token + prompt.slice(end), caret: start + token.length };
}

/** The trial's language is always English, whatever the interface's. */
export const TRIAL_LANGUAGE = "English";

/** The prompt the dictation trial sends: the sample as both text and transcript. */
export function trialPrompt(prompt: string, sample: string): string {
  return fillPrompt(prompt, { text: sample, transcript: sample, language: TRIAL_LANGUAGE });
}

export function canTry(task: PromptTask, prompt: string, sample: string, running: boolean): boolean {
  return !running && promptHasPlaceholder(task, prompt) && sample.trim() !== "";
}

/** The connection as a text to compare: any change of it (the keys included) clears a test's result. */
export function connectionIdentity(connection: AiConnection): string {
  return JSON.stringify([
    connection.platform,
    connection.model,
    connection.contextTokens,
    connection.claudeApiKey,
    connection.ollamaBaseUrl,
    connection.openaiBaseUrl,
    connection.openaiApiKey,
  ]);
}
