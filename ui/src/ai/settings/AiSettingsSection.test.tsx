import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import * as Tooltip from "@radix-ui/react-tooltip";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, resetLocaleForTests } from "../../i18n/locale";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../../settings/configStore";
import { PreferencesProvider, type PreferencesServices } from "../../settings";
import * as frame from "../../shell/frameServices";
import * as deployment from "../../shell/deployment";
import * as http from "../../shell/httpStream";
import { fakeTransport, type ScriptedAnswer } from "../testing";
import { defaultAiSettings, type AiSettings } from "../../settings/aiSettings";
import { presetPrompt } from "../../settings/aiPresets";
import { AiSettingsSection } from "./AiSettingsSection";
import { AiTaskPage } from "./AiTaskPage";
import { AiTestProvider } from "./aiTest";
import { moveApiKeysOutOfSettings, resetApiKeysForTests } from "./keyStore";

const secrets = vi.hoisted(() => Object.assign(new Map<string, string>(), { failure: null as string | null }));
/** Fails every call while `secrets.failure` is set, as the shell does without a Secret Service. */
const reachable = () => {
  if (secrets.failure !== null) throw secrets.failure;
};
vi.mock("../../shell/secrets", () => ({
  getSecret: async (name: string) => (reachable(), secrets.get(name) ?? null),
  setSecret: async (name: string, value: string) => (reachable(), void secrets.set(name, value)),
  deleteSecret: async (name: string) => (reachable(), void secrets.delete(name)),
}));
vi.mock("../../shell/frameServices", () => ({ openUrl: vi.fn(), writeClipboardText: vi.fn() }));
vi.mock("../../shell/deployment", () => ({ getDeploymentSettings: vi.fn() }));
vi.mock("../../shell/httpStream", async (original) => ({
  ...(await original<typeof import("../../shell/httpStream")>()),
  shellHttpTransport: vi.fn(),
}));

const preferenceServices: PreferencesServices = {
  keepAwakeStart: async () => null,
  keepAwakeStop: async () => null,
  readAnalytics: async () => undefined,
  writeAnalytics: async () => {},
};

let transport: ReturnType<typeof fakeTransport>;
function answers(...scripted: ScriptedAnswer[]) {
  transport = fakeTransport(...scripted);
  vi.mocked(http.shellHttpTransport).mockReturnValue(transport);
}

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  resetLocaleForTests();
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
  secrets.clear();
  secrets.failure = null;
  resetApiKeysForTests();
  vi.mocked(frame.writeClipboardText).mockResolvedValue(null);
  vi.mocked(deployment.getDeploymentSettings).mockResolvedValue({
    claudeBase: "http://claude.test",
    openaiBase: "http://openai.test/v1",
  } as deployment.DeploymentSettings);
  answers();
});

const ai = () => getSetting<AiSettings>("ai", defaultAiSettings());

function renderWith(content: React.ReactNode) {
  return render(
    <PreferencesProvider services={preferenceServices}>
      <Tooltip.Provider>
        <AiTestProvider>{content}</AiTestProvider>
      </Tooltip.Provider>
    </PreferencesProvider>,
  );
}

describe("the AI section", () => {
  it("hides the automatic summary while summaries are off and keeps its value", async () => {
    renderWith(<AiSettingsSection />);
    const auto = () => screen.queryByRole("switch", { name: "Summarize new transcripts automatically" });
    expect(auto()).toBeNull();
    await userEvent.click(screen.getByRole("switch", { name: "Summaries" }));
    await userEvent.click(auto()!);
    await userEvent.click(screen.getByRole("switch", { name: "Summaries" }));
    expect(auto()).toBeNull();
    expect(ai().tasks.summary.autoOnFinish).toBe(true);
    await userEvent.click(screen.getByRole("switch", { name: "Summaries" }));
    expect(auto()).toBeChecked();
  });

  it("opens on a damaged stored value with the defaults, and a change stores a whole value", async () => {
    setSetting("ai", { tasks: {} });
    renderWith(<AiSettingsSection />);
    await userEvent.click(screen.getByRole("switch", { name: "Summaries" }));
    expect(ai().tasks.summary.enabled).toBe(true);
    expect(ai().connection.platform).toBe("claude");
  });

  it("opens on an ai value with members of the wrong type, and its check ends with the request's answer", async () => {
    const refused = "error sending request for url (http://localhost:11434/api/generate): Couldn't connect to server";
    answers({ failure: new Error(refused) });
    vi.spyOn(console, "error").mockImplementation(() => {});
    setSetting("ai", { connection: { platform: "ollama", ollamaBaseUrl: null }, tasks: { dictation: {} } });
    const { unmount } = renderWith(<AiSettingsSection />);
    expect(screen.getByLabelText("Ollama URL")).toHaveValue("");
    expect(screen.getByLabelText("Model")).toHaveValue("gemma4:e2b");
    await userEvent.click(screen.getByRole("button", { name: "Run check" }));
    expect(await screen.findByText(refused)).toBeInTheDocument();
    expect(screen.getByText("Check failed")).toBeInTheDocument();
    expect(transport.requests[0].url).toBe("http://localhost:11434/api/generate");
    unmount();

    renderWith(<AiTaskPage task="dictation" />);
    expect(screen.getByRole("button", { name: "Punctuation only" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("textbox", { name: "Prompt" })).toHaveValue(presetPrompt("punctuation"));
  });

  it("keeps a typed key in the credential store only and sends it with the test", async () => {
    renderWith(<AiSettingsSection />);
    await userEvent.type(screen.getByLabelText("Claude API key"), "sk-typed-1");
    await waitFor(() => expect(secrets.get("claude-api-key")).toBe("sk-typed-1"));
    expect(JSON.stringify(getSetting("ai", null))).not.toContain("sk-typed");
    expect(JSON.stringify({ ...localStorage })).not.toContain("sk-typed");

    answers({ body: JSON.stringify({ content: [{ type: "text", text: "OK" }] }) });
    await userEvent.click(screen.getByRole("button", { name: "Run check" }));
    await screen.findByText(/^Works · \d+ ms$/);
    expect(transport.requests[0].url).toBe("http://claude.test/v1/messages");
    expect(transport.requests[0].headers).toContainEqual(["X-API-Key", "sk-typed-1"]);
  });

  it("sends a legacy key that the credential store cannot take, writes it nowhere new and moves it at a later start", async () => {
    secrets.failure = "no Secret Service (org.freedesktop.secrets) is running on the session bus";
    vi.spyOn(console, "error").mockImplementation(() => {});
    setSetting("summarize.llm", { platform: "claude", model: "claude-old", claudeApiKey: "sk-legacy-1", enabled: true });
    answers({ body: JSON.stringify({ content: [{ type: "text", text: "OK" }] }) });
    renderWith(<AiSettingsSection />);
    await userEvent.click(screen.getByRole("button", { name: "Run check" }));
    await screen.findByText(/^Works · \d+ ms$/);
    expect(transport.requests[0].headers).toContainEqual(["X-API-Key", "sk-legacy-1"]);
    expect(ai().connection.model).toBe("claude-old");
    expect(JSON.stringify(ai())).not.toContain("sk-legacy");
    expect(JSON.stringify({ ...localStorage })).not.toContain("sk-legacy");
    expect(getSetting("summarize.llm", null)).toMatchObject({ claudeApiKey: "sk-legacy-1" });

    // The next start, with the credential store back.
    secrets.failure = null;
    resetApiKeysForTests();
    await moveApiKeysOutOfSettings();
    expect(secrets.get("claude-api-key")).toBe("sk-legacy-1");
    expect(getSetting("summarize.llm", null)).toMatchObject({ claudeApiKey: "" });
  });

  it("shows a failed test's whole error text with a copy button, and any connection edit clears it", async () => {
    const detail = "invalid x-api-key";
    answers({ status: 401, statusText: "Unauthorized", body: JSON.stringify({ type: "error", error: { type: "authentication_error", message: detail } }) });
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    renderWith(<AiSettingsSection />);
    await userEvent.click(screen.getByRole("button", { name: "Run check" }));
    expect(await screen.findByText("Check failed")).toBeInTheDocument();
    const text = `Claude: 401 Unauthorized · ${detail}`;
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(consoleError).toHaveBeenCalledWith("AI connection test failed:", text);
    await userEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(frame.writeClipboardText).toHaveBeenCalledWith(text);

    await userEvent.type(screen.getByLabelText("Model"), "x");
    expect(screen.queryByText("Check failed")).toBeNull();
    expect(screen.queryByText(text)).toBeNull();
    expect(screen.getByText("One short request, so a bad key shows up here first.")).toBeInTheDocument();
    consoleError.mockRestore();
  });

  it("a running test can be cancelled", async () => {
    answers({ body: ["{"].map((s) => new TextEncoder().encode(s)), hangAfter: 0 });
    renderWith(<AiSettingsSection />);
    await userEvent.click(screen.getByRole("button", { name: "Run check" }));
    expect(screen.getByRole("button", { name: "Run check" })).toBeDisabled();
    await userEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Run check" })).toBeEnabled();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(screen.queryByText("Check failed")).toBeNull();
  });

  it("stores typed context sizes clamped and rounded, and steps from them", async () => {
    renderWith(<AiSettingsSection />);
    const size = screen.getByRole("textbox", { name: "Context size" });
    for (const [typed, stored] of [
      ["5000", 5000],
      ["2000000", 1048576],
      ["100", 4096],
      ["5000,6", 5001],
    ] as const) {
      await userEvent.clear(size);
      await userEvent.type(size, `${typed}{Enter}`);
      expect(ai().connection.contextTokens).toBe(stored);
    }
    await userEvent.clear(size);
    await userEvent.type(size, "5000{Enter}");
    fireEvent.pointerDown(screen.getByRole("button", { name: "+" }), { button: 0 });
    fireEvent.pointerUp(screen.getByRole("button", { name: "+" }));
    expect(ai().connection.contextTokens).toBe(9096);
    await userEvent.type(size, "{Escape}");
    expect(ai().connection.contextTokens).toBe(9096);
  });

  it("shows each platform's own fields", async () => {
    setSetting("ai", { ...defaultAiSettings(), connection: { ...defaultAiSettings().connection, platform: "openai", model: "gpt-5.6-luna" } } as never);
    renderWith(<AiSettingsSection />);
    expect(screen.getByLabelText("Base URL")).toHaveAttribute("placeholder", "");
    await waitFor(() => expect(screen.getByLabelText("Base URL")).toHaveAttribute("placeholder", "http://openai.test/v1"));
    expect(screen.getByLabelText("API Key")).toHaveAttribute("type", "password");
    expect(screen.queryByRole("button", { name: "Find Here" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Usage and billing" })).toBeNull();
    act(() => setSetting("ai", { ...ai(), connection: { ...ai().connection, platform: "ollama" } } as never));
    expect(screen.getByLabelText("Ollama URL")).toHaveAttribute("placeholder", "http://localhost:11434");
    expect(screen.getAllByRole("button", { name: "Find Here" })).toHaveLength(1);
  });
});

describe("the task pages", () => {
  it("a placeholder button replaces the selection, marks the prompt custom and puts the caret after it", async () => {
    renderWith(<AiTaskPage task="summary" />);
    const prompt = screen.getByRole("textbox", { name: "Prompt" }) as HTMLTextAreaElement;
    await userEvent.clear(prompt);
    await userEvent.type(prompt, "Sum up ABC");
    expect(screen.getByText("The prompt needs {transcript} somewhere, or the model never sees the text.")).toBeInTheDocument();
    prompt.setSelectionRange(7, 10);
    await userEvent.click(screen.getByRole("button", { name: /\{transcript\}/ }));
    expect(ai().tasks.summary).toMatchObject({ preset: "custom", prompt: "Sum up {transcript}" });
    expect(prompt).toHaveFocus();
    expect(prompt.selectionStart).toBe("Sum up {transcript}".length);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Custom prompt")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "TL;DR" }));
    expect(ai().tasks.summary.preset).toBe("tldr");
    expect(screen.getByRole("button", { name: "TL;DR" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.queryByText("Custom prompt")).toBeNull();
  });

  it("the trial sends the sample with English as the language and shows the trimmed answer", async () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, "es-ES");
    resetLocaleForTests();
    setSetting("ai", { ...defaultAiSettings(), tasks: { ...defaultAiSettings().tasks, dictation: { enabled: true, preset: "custom", prompt: "({language}) {text}" } } } as never);
    secrets.set("claude-api-key", "sk-stored");
    answers({ body: JSON.stringify({ content: [{ type: "text", text: "  Listo.\n" }] }) }, { body: JSON.stringify({ content: [] }) });
    renderWith(<AiTaskPage task="dictation" />);
    const sample = screen.getByRole("textbox", { name: "Pruébalo" });
    expect(sample).toHaveValue("eh creo que deberíamos mm pasar la reunión al jueves, os viene bien a todos");
    const run = screen.getByRole("button", { name: "Pruébalo" });
    await userEvent.click(run);
    expect(await screen.findByRole("status")).toHaveTextContent(/^Listo\.$/);
    const body = JSON.parse(transport.requests[0].body!);
    expect(body.messages[0].content).toBe("(English) eh creo que deberíamos mm pasar la reunión al jueves, os viene bien a todos");
    expect(transport.requests[0].headers).toContainEqual(["X-API-Key", "sk-stored"]);
    await userEvent.click(run);
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent("El modelo no ha respondido nada."));
    await userEvent.clear(sample);
    expect(run).toBeDisabled();
  });

  it("a failed trial shows the provider's error text", async () => {
    answers({ status: 404, statusText: "Not Found", body: JSON.stringify({ error: 'model "x" not found, try pulling it first' }) });
    setSetting("ai", { ...defaultAiSettings(), connection: { ...defaultAiSettings().connection, platform: "ollama", model: "x" } } as never);
    renderWith(<AiTaskPage task="dictation" />);
    await userEvent.click(screen.getByRole("button", { name: "Try it" }));
    const group = screen.getByRole("region", { name: "Try it" });
    expect(await within(group).findByRole("alert")).toHaveTextContent('Ollama: 404 Not Found · model "x" not found, try pulling it first');
    expect(transport.requests[0].url).toBe("http://localhost:11434/api/generate");
  });
});
