import { describe, expect, it } from "vitest";
import { defaultAiSettings } from "../../settings/aiSettings";
import { presetPrompt, promptPresets } from "../../settings/aiPresets";
import {
  canTry,
  choosePlatform,
  choosePreset,
  editPrompt,
  insertToken,
  ollamaModelPage,
  platformName,
  promptHasPlaceholder,
  trialPrompt,
  withConnection,
  withTask,
} from "./aiSectionRules";

describe("platform choice", () => {
  it("takes the platform's default model, replacing a typed one, and keeps the rest", () => {
    const typed = withConnection(choosePlatform(defaultAiSettings(), "ollama"), { model: "llama3:8b", ollamaBaseUrl: "http://box:11434" });
    const openai = choosePlatform(typed, "openai");
    expect(openai.connection).toMatchObject({ platform: "openai", model: "gpt-5.6-luna", ollamaBaseUrl: "http://box:11434" });
    expect(choosePlatform(openai, "ollama").connection.model).toBe("gemma4:e2b");
    expect(choosePlatform(openai, "claude").connection.model).toBe("claude-sonnet-5");
    expect(openai.tasks).toEqual(typed.tasks);
  });

  it.each([
    ["claude", "Claude"],
    ["ollama", "Ollama"],
    ["openai", "OpenAI Compatible"],
  ] as const)("%s is shown as %s", (platform, name) => expect(platformName(platform)).toBe(name));

  it("links a typed Ollama model to its library page", () => {
    expect(ollamaModelPage("gemma4:e2b")).toBe("https://ollama.com/library/gemma4:e2b");
    expect(ollamaModelPage(" my model ")).toBe("https://ollama.com/library/my%20model");
  });
});

describe("tasks and presets", () => {
  it("turning the summary off keeps the stored automatic summary", () => {
    const on = withTask(withTask(defaultAiSettings(), "summary", { enabled: true }), "summary", { autoOnFinish: true });
    const off = withTask(on, "summary", { enabled: false });
    expect(off.tasks.summary).toMatchObject({ enabled: false, autoOnFinish: true });
    expect(withTask(off, "summary", { enabled: true }).tasks.summary.autoOnFinish).toBe(true);
  });

  it("an edit makes the prompt custom; a chip then replaces the edited text and clears custom", () => {
    const edited = editPrompt(defaultAiSettings(), "dictation", "Fix {text} please");
    expect(edited.tasks.dictation).toMatchObject({ preset: "custom", prompt: "Fix {text} please" });
    const formal = promptPresets.find((p) => p.id === "formal")!;
    expect(choosePreset(edited, "dictation", formal).tasks.dictation).toEqual({ enabled: false, preset: "formal", prompt: presetPrompt("formal") });
    expect(choosePreset(edited, "dictation", formal).tasks.summary).toEqual(edited.tasks.summary);
  });

  it.each([
    ["summary", "Summarise {transcript}", true],
    ["summary", "Summarise %s", true],
    ["summary", "Summarise {text}", false],
    ["summary", "Summarise", false],
    ["dictation", "Clean {text}", true],
    ["dictation", "Clean %s", true],
    ["dictation", "Clean {transcript}", false],
    ["dictation", "", false],
  ] as const)("a %s prompt %j has its placeholder: %s", (task, prompt, has) => {
    expect(promptHasPlaceholder(task, prompt)).toBe(has);
  });
});

describe("placeholder insertion", () => {
  it.each([
    ["replaces the selection", "Say [x] now", { start: 4, end: 7 }, "Say {text} now", 10],
    ["inserts at the caret", "Say now", { start: 4, end: 4 }, "Say {text}now", 10],
    ["appends without a text area", "Say", null, "Say{text}", 9],
    ["clamps a stale selection", "ab", { start: 5, end: 9 }, "ab{text}", 8],
  ] as const)("%s", (_, prompt, selection, expected, caret) => {
    expect(insertToken(prompt, "{text}", selection)).toEqual({ prompt: expected, caret });
  });
});

describe("the dictation trial", () => {
  it("fills the sample as text and transcript and English as the language", () => {
    expect(trialPrompt("[{language}] {text} / {transcript} / %s", "hola")).toBe("[English] hola / hola / hola");
  });

  it.each([
    ["runs with a placeholder and a sample", "{text}", "hi", false, true],
    ["not while running", "{text}", "hi", true, false],
    ["not without the placeholder", "clean it", "hi", false, false],
    ["not with a blank sample", "{text}", "  \n", false, false],
  ] as const)("%s", (_, prompt, sample, running, allowed) => {
    expect(canTry("dictation", prompt, sample, running)).toBe(allowed);
  });
});
