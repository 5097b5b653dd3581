import { act, render, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { defaultAiSettings } from "./aiSettings";
import { presetPrompt } from "./aiPresets";
import { getLocale, setLocale } from "../i18n";
import { resetLocaleForTests } from "../i18n/locale";
import { ConfigStore, setConfigStoreForTests } from "./configStore";
import type { JsonValue } from "./json";
import { PreferencesProvider, usePreferences, type Preferences, type PreferencesServices } from "./preferences";

const DEFAULT_AI = defaultAiSettings();

/** A settings cache whose store records every write; `external` plays the other window. */
async function settingsWith(initial: Record<string, JsonValue>) {
  const writes: Array<[string, JsonValue | undefined]> = [];
  let emit: (change: unknown) => void = () => {};
  const store = new ConfigStore({
    open: async () => 1,
    entries: async () => Object.entries(initial),
    set: async (_rid, key, value) => void writes.push([key, value]),
    delete: async (_rid, key) => void writes.push([key, undefined]),
    listenStoreChange: (h) => ((emit = h), () => {}),
    listenConfigChanged: () => () => {},
    eventsReady: async () => {},
  });
  await store.load();
  setConfigStoreForTests(store);
  const external = (key: string, value: JsonValue) => act(() => emit({ resourceId: 1, key, value, exists: true }));
  return { store, writes, external };
}

function fakeServices(analytics: JsonValue | undefined = undefined) {
  const calls: string[] = [];
  const services: PreferencesServices = {
    keepAwakeStart: async (tag, flags) => calls.push(`start ${tag} ${JSON.stringify(flags)}`),
    keepAwakeStop: async (tag) => calls.push(`stop ${tag}`),
    readAnalytics: async () => analytics,
    writeAnalytics: async (value) => void calls.push(`analytics ${value}`),
  };
  return { services, calls };
}

function mount(services: PreferencesServices) {
  const seen: { current: Preferences | null } = { current: null };
  function Probe() {
    seen.current = usePreferences();
    return <p>{seen.current.displayLanguage}</p>;
  }
  render(
    <PreferencesProvider services={services}>
      <Probe />
    </PreferencesProvider>,
  );
  return () => seen.current!;
}

beforeEach(() => {
  localStorage.clear();
  resetLocaleForTests();
});

describe("preferences", () => {
  it("a fresh installation reads every default and writes nothing", async () => {
    const { writes } = await settingsWith({});
    const { services, calls } = fakeServices();
    const prefs = mount(services);
    await waitFor(() => expect(calls).toContain("stop background"));
    expect(prefs()).toMatchObject({
      displayLanguage: "es-ES",
      modelOptions: { lang: "es-US" },
      saveTranscripts: true,
      soundOnFinish: true,
      focusOnFinish: true,
      analyticsEnabled: true,
      projectsPath: null,
      exportOptions: { format: "pdf", content: "transcript", theme: "light", showTimestamps: false, showSpeakers: true },
      autoExport: { enabled: false, formats: ["vtt"], destination: "beside", folder: null, replace: false },
    });
    expect(writes).toEqual([]);
  });

  it.each([
    ["general.closeToTray", "yes", "closeToTray", false],
    ["transcription.saveTranscripts", 0, "saveTranscripts", true],
    ["transcription.projectsPath", 42, "projectsPath", null],
    ["transcription.autoExport", "beside", "autoExport", { enabled: false, formats: ["vtt"], destination: "beside", folder: null, replace: false }],
    ["transcription.autoExport", { enabled: true, formats: "vtt" }, "autoExport", { enabled: true, formats: ["vtt"], destination: "beside", folder: null, replace: false }],
    ["transcript.exportOptions", { format: "docx" }, "exportOptions", { format: "docx", content: "transcript", theme: "light", showTimestamps: false, showSpeakers: true }],
    ["transcription.modelOptions", [1], "modelOptions", { lang: "es-US" }],
    ["ai", "none", "ai", expect.objectContaining({ connection: expect.objectContaining({ platform: "claude" }) })],
    ["ai", {}, "ai", DEFAULT_AI],
    [
      "ai",
      { connection: { platform: "ollama", contextTokens: "big" }, tasks: { summary: { enabled: true, preset: 3 }, dictation: "off" }, later: 1 },
      "ai",
      {
        connection: { ...DEFAULT_AI.connection, platform: "ollama", model: "gemma4:e2b" },
        tasks: { summary: { ...DEFAULT_AI.tasks.summary, enabled: true }, dictation: DEFAULT_AI.tasks.dictation },
        later: 1,
      },
    ],
    [
      "ai",
      { connection: { ollamaBaseUrl: null, openaiBaseUrl: 7, claudeApiKey: [], platform: "gemini", model: null }, tasks: { dictation: {} } },
      "ai",
      DEFAULT_AI,
    ],
    [
      "ai",
      { connection: [], tasks: { summary: { preset: "tldr", autoOnFinish: "yes" }, dictation: { enabled: true, preset: "formal", prompt: false } } },
      "ai",
      {
        ...DEFAULT_AI,
        tasks: {
          summary: { ...DEFAULT_AI.tasks.summary, preset: "tldr", prompt: presetPrompt("tldr") },
          dictation: { enabled: true, preset: "formal", prompt: presetPrompt("formal") },
        },
      },
    ],
    [
      "ai",
      { tasks: { summary: { preset: "custom" } } },
      "ai",
      { ...DEFAULT_AI, tasks: { ...DEFAULT_AI.tasks, summary: { ...DEFAULT_AI.tasks.summary, preset: "custom" } } },
    ],
  ] as const)("%s stored as %j reads %s as %j", async (key, stored, member, expected) => {
    const { writes } = await settingsWith({ [key]: stored as JsonValue });
    const prefs = mount(fakeServices().services);
    expect(prefs()[member as keyof Preferences]).toEqual(expected);
    expect(writes).toEqual([]);
  });

  it("a display language that is none of the two is replaced in the file, the catalogue keeps its own", async () => {
    setLocale("en-US");
    const { writes } = await settingsWith({ "general.displayLanguage": "fr-FR" });
    const prefs = mount(fakeServices().services);
    await waitFor(() => expect(writes).toEqual([["general.displayLanguage", "es-ES"]]));
    expect(prefs().displayLanguage).toBe("es-ES");
    expect(getLocale()).toBe("en-US");
  });

  it("ignores a display language other than the two, and switches the catalogue for one of them", async () => {
    setLocale("es-ES");
    const { writes } = await settingsWith({ "transcript.textDirection": "rtl" });
    const prefs = mount(fakeServices().services);
    act(() => prefs().setDisplayLanguage("de-DE"));
    expect(writes).toEqual([]);
    act(() => prefs().setDisplayLanguage("en-US"));
    expect(getLocale()).toBe("en-US");
    expect(prefs().displayLanguage).toBe("en-US");
    await waitFor(() => expect(prefs().textAreaDirection).toBe("ltr"));
    expect(writes).toEqual([
      ["general.displayLanguage", "en-US"],
      ["transcript.textDirection", "ltr"],
    ]);
  });

  it("follows a display language changed elsewhere", async () => {
    setLocale("es-ES");
    const { external } = await settingsWith({ "general.displayLanguage": "es-ES" });
    const prefs = mount(fakeServices().services);
    external("general.displayLanguage", "en-US");
    expect(prefs().displayLanguage).toBe("en-US");
    expect(getLocale()).toBe("en-US");
  });

  it("merges export options for a function setter and stores a plain value as given", async () => {
    const { writes } = await settingsWith({ "transcript.exportOptions": { format: "docx" } });
    const prefs = mount(fakeServices().services);
    act(() => prefs().setExportOptions((o) => ({ ...o, showTimestamps: true })));
    act(() => prefs().setExportOptions({ format: "srt" } as never));
    await waitFor(() =>
      expect(writes).toEqual([
        ["transcript.exportOptions", { format: "docx", content: "transcript", theme: "light", showTimestamps: true, showSpeakers: true }],
        ["transcript.exportOptions", { format: "srt" }],
      ]),
    );
  });

  it("copies the legacy language-model settings into ai once, without keys, and keeps the legacy value", async () => {
    const legacy = { platform: "ollama", model: "", prompt: "Summarise %s", enabled: true, claudeApiKey: "sk-secret" };
    const { writes, store } = await settingsWith({ "summarize.llm": legacy, "summarize.autoOnFinish": true });
    const prefs = mount(fakeServices().services);
    await waitFor(() => expect(writes.map(([k]) => k)).toEqual(["ai"]));
    const ai = prefs().ai;
    expect(ai.connection).toMatchObject({ platform: "ollama", model: "gemma4:e2b", claudeApiKey: "" });
    expect(ai.tasks.summary).toMatchObject({ enabled: true, autoOnFinish: true, preset: "custom", prompt: "Summarise {transcript}" });
    expect(JSON.stringify(writes)).not.toContain("sk-secret");
    expect(store.getSetting("summarize.llm", null)).toEqual(legacy);
  });

  it.each([
    [null, true],
    [false, false],
    ["no", true],
    [undefined, true],
  ])("analytics_enabled stored as %j shows %j; the setter stores and saves", async (stored, shown) => {
    await settingsWith({});
    const { services, calls } = fakeServices(stored as JsonValue | undefined);
    const read = vi.spyOn(services, "readAnalytics");
    const prefs = mount(services);
    await waitFor(() => expect(read).toHaveBeenCalled());
    await waitFor(() => expect(prefs().analyticsEnabled).toBe(shown));
    act(() => prefs().setAnalyticsEnabled((v) => !v));
    expect(prefs().analyticsEnabled).toBe(!shown);
    await waitFor(() => expect(calls).toContain(`analytics ${!shown}`));
  });

  it("holds the background keep-awake request while sleep is prevented", async () => {
    const { external } = await settingsWith({ "general.preventSleep": true });
    const { services, calls } = fakeServices();
    mount(services);
    await waitFor(() => expect(calls).toEqual(['start background {"idle":true}']));
    external("general.preventSleep", false);
    await waitFor(() => expect(calls).toEqual(['start background {"idle":true}', "stop background", "stop background"]));
  });
});
