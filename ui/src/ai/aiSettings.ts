// The language-model settings ("ai" in the settings file): their shape, the built-in default and
// the value derived once from the settings of older installations ("summarize.llm").
// API keys are secrets and never go into the settings file: the stored value carries them empty.
import { isJsonObject, type JsonValue } from "../settings/json";
import { presetPrompt, promptPresets } from "./presets";

export type AiPlatform = "claude" | "ollama" | "openai";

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

/**
 * The stored "ai" object as every reader may use it: a member that is missing or of the wrong type
 * falls back to its default, one by one; members this version does not know are kept.
 */
export function readableAiSettings(stored: Record<string, JsonValue>): AiSettings {
  const ai = stored as unknown as Partial<AiSettings>;
  const defaults = defaultAiSettings();
  const tasks = isJsonObject(stored.tasks) ? (ai.tasks as Partial<AiSettings["tasks"]>) : undefined;
  const summary = isJsonObject(tasks?.summary as JsonValue) ? tasks?.summary : undefined;
  const connection = isJsonObject(stored.connection) ? ai.connection : undefined;
  return {
    ...ai,
    connection: {
      ...defaults.connection,
      ...connection,
      contextTokens: typeof connection?.contextTokens === "number" ? connection.contextTokens : defaults.connection.contextTokens,
    },
    tasks: {
      ...tasks,
      summary: {
        ...summary,
        enabled: summary?.enabled === true,
        autoOnFinish: summary?.autoOnFinish === true,
        preset: typeof summary?.preset === "string" ? summary.preset : defaults.tasks.summary.preset,
        prompt: typeof summary?.prompt === "string" ? summary.prompt : "",
      },
      dictation: isJsonObject(tasks?.dictation as JsonValue) ? (tasks?.dictation as AiSettings["tasks"]["dictation"]) : defaults.tasks.dictation,
    },
  };
}
