// The language-model settings ("ai" in the settings file): their shape, the built-in default and
// the value derived once from the settings of older installations ("summarize.llm").
// API keys are secrets and never go into the settings file: the stored value carries them empty.
import { isJsonObject, type JsonObject, type JsonValue } from "./json";
import { presetPrompt, promptPresets } from "./aiPresets";

export type AiPlatform = "claude" | "ollama" | "openai";

export const AI_PLATFORMS: readonly AiPlatform[] = ["claude", "ollama", "openai"];

const isPlatform = (value: JsonValue | undefined): value is AiPlatform => AI_PLATFORMS.some((platform) => platform === value);

export interface AiConnection {
  platform: AiPlatform;
  model: string;
  contextTokens: number;
  claudeApiKey: string;
  ollamaBaseUrl: string;
  openaiBaseUrl: string;
  openaiApiKey: string;
}

export interface AiSettings {
  connection: AiConnection;
  tasks: {
    summary: { enabled: boolean; autoOnFinish: boolean; preset: string; prompt: string };
    dictation: { enabled: boolean; preset: string; prompt: string };
  };
}

export const DEFAULT_CONTEXT_TOKENS = 65536;

export function defaultModel(platform: string): string {
  if (platform === "ollama") return "gemma4:e2b";
  if (platform === "openai") return "gpt-5.6-luna";
  return "claude-sonnet-5";
}

/** Base addresses of the two self-chosen providers; they come from the deployment (empty: unknown). */
export interface AiBases {
  ollamaBaseUrl: string;
  openaiBaseUrl: string;
}

const noBases: AiBases = { ollamaBaseUrl: "", openaiBaseUrl: "" };

export function defaultAiSettings(bases: AiBases = noBases): AiSettings {
  return {
    connection: {
      platform: "claude",
      model: defaultModel("claude"),
      contextTokens: DEFAULT_CONTEXT_TOKENS,
      claudeApiKey: "",
      ollamaBaseUrl: bases.ollamaBaseUrl,
      openaiBaseUrl: bases.openaiBaseUrl,
      openaiApiKey: "",
    },
    tasks: {
      summary: { enabled: false, autoOnFinish: false, preset: "summary", prompt: presetPrompt("summary") },
      dictation: { enabled: false, preset: "punctuation", prompt: presetPrompt("punctuation") },
    },
  };
}

const nonEmptyText = (v: JsonValue | undefined): v is string => typeof v === "string" && v !== "";

/**
 * The settings derived from the legacy "summarize.llm" object and "summarize.autoOnFinish".
 * Anything but an object gives the defaults. Legacy API keys are left out (see above).
 */
export function aiSettingsFromLegacy(legacy: JsonValue | undefined, autoOnFinish: JsonValue | undefined, bases: AiBases = noBases): AiSettings {
  const defaults = defaultAiSettings(bases);
  if (!isJsonObject(legacy)) return defaults;
  const platform: AiPlatform = legacy.platform === "ollama" || legacy.platform === "openai" ? legacy.platform : "claude";
  const prompt =
    typeof legacy.prompt === "string" && legacy.prompt.trim() !== ""
      ? legacy.prompt.split("%s").join("{transcript}")
      : presetPrompt("summary");
  const enabled = legacy.enabled === true;
  const contextTokens = typeof legacy.contextTokens === "number" ? legacy.contextTokens : DEFAULT_CONTEXT_TOKENS;
  const isSummaryPreset = promptPresets.some((p) => p.task === "summary" && p.prompt === prompt);
  return {
    connection: {
      platform,
      model: nonEmptyText(legacy.model) ? legacy.model : defaultModel(platform),
      contextTokens,
      claudeApiKey: "",
      ollamaBaseUrl: nonEmptyText(legacy.ollamaBaseUrl) ? legacy.ollamaBaseUrl : defaults.connection.ollamaBaseUrl,
      openaiBaseUrl: nonEmptyText(legacy.openaiBaseUrl) ? legacy.openaiBaseUrl : defaults.connection.openaiBaseUrl,
      openaiApiKey: "",
    },
    tasks: {
      summary: {
        enabled,
        autoOnFinish: enabled && autoOnFinish === true,
        preset: isSummaryPreset ? "summary" : "custom",
        prompt,
      },
      dictation: { ...defaults.tasks.dictation, enabled },
    },
  };
}

const textOr = (value: JsonValue | undefined, fallback: string): string => (typeof value === "string" ? value : fallback);
const objectOr = (value: JsonValue | undefined): JsonObject => (isJsonObject(value) ? value : {});

/** A task's stored record with each member of the wrong type replaced: a missing prompt is its preset's. */
function readableTask(stored: JsonValue | undefined, defaults: { preset: string }) {
  const task = objectOr(stored);
  const preset = textOr(task.preset, defaults.preset);
  return {
    ...task,
    enabled: task.enabled === true,
    preset,
    prompt: textOr(task.prompt, presetPrompt(preset) || presetPrompt(defaults.preset)),
  };
}

/**
 * The stored "ai" object as every reader may use it: a member that is missing or of the wrong type
 * falls back to its default, one by one (a record of the wrong type is its default record); members
 * this version does not know are kept.
 */
export function readableAiSettings(stored: JsonObject): AiSettings {
  const defaults = defaultAiSettings();
  const connection = objectOr(stored.connection);
  const platform = isPlatform(connection.platform) ? connection.platform : "claude";
  const contextTokens = connection.contextTokens;
  const tasks = objectOr(stored.tasks);
  const summary = readableTask(tasks.summary, defaults.tasks.summary);
  return {
    ...stored,
    connection: {
      ...connection,
      platform,
      model: textOr(connection.model, defaultModel(platform)),
      contextTokens: typeof contextTokens === "number" && Number.isFinite(contextTokens) ? contextTokens : DEFAULT_CONTEXT_TOKENS,
      claudeApiKey: textOr(connection.claudeApiKey, ""),
      ollamaBaseUrl: textOr(connection.ollamaBaseUrl, defaults.connection.ollamaBaseUrl),
      openaiBaseUrl: textOr(connection.openaiBaseUrl, defaults.connection.openaiBaseUrl),
      openaiApiKey: textOr(connection.openaiApiKey, ""),
    },
    tasks: {
      ...tasks,
      summary: { ...summary, autoOnFinish: objectOr(tasks.summary).autoOnFinish === true },
      dictation: readableTask(tasks.dictation, defaults.tasks.dictation),
    },
  };
}
