import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, setLocale } from "../../i18n";
import { SessionProvider, useSession } from "../../queue/SessionProvider";
import type { TranscriptionJob } from "../../queue/queueState";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../../settings/configStore";
import { PreferencesProvider, type PreferencesServices } from "../../settings/preferences";
import type { JsonValue } from "../../settings/json";
import { showToast } from "../../components/toasts";
import { PLAYER_SEEK_EVENT } from "../../components/playerEvents";
import type { Segment, TranscriptProject } from "../../projects/projectFormat";
import { defaultAiSettings } from "../../settings/aiSettings";
import type { LlmProvider } from "../providers";
import { SummariesProvider, useSummaries, type SummariesValue } from "../SummariesProvider";
import { AiMenu, AnalysisTab, ParticipantsBanner, SummaryTab, useShowTabRequests, type TranscriptTab } from "../transcriptPageAi";

vi.mock("../../shell/queueServices", () => ({
  transcribe: vi.fn(),
  abortTranscribe: vi.fn(() => Promise.resolve()),
  globFiles: vi.fn(),
  listenTranscribeEvents: vi.fn(() => () => {}),
  pickMediaPaths: vi.fn(async () => null),
  openFilesDialog: vi.fn(async () => null),
}));
vi.mock("../../components/toasts", () => ({ showToast: vi.fn(), dismissToast: vi.fn() }));
vi.mock("../../projects/projectStore", () => ({
  projectStore: {
    updateProjectSummary: vi.fn(async () => true),
    updateProjectThread: vi.fn(async () => true),
    updateProjectAnalysis: vi.fn(async () => true),
    updateProjectSpeakerNames: vi.fn(async () => true),
  },
  notifyTranscriptsChanged: vi.fn(),
}));
const opened = vi.hoisted(() => ({ urls: [] as string[] }));
vi.mock("../../shell/frameServices", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell/frameServices")>()),
  openUrl: vi.fn(async (url: string) => void opened.urls.push(url)),
}));

const preferenceServices: PreferencesServices = {
  keepAwakeStart: async () => null,
  keepAwakeStop: async () => null,
  readAnalytics: async () => undefined,
  writeAnalytics: async () => {},
};

/** A model whose every answer waits until the test gives it. */
function heldModel() {
  const waiting: Array<{ prompt: string; answer(text: string): void; piece(text: string): void; fail(error: Error): void }> = [];
  const provider: LlmProvider = {
    ask: (prompt) => new Promise((resolve, reject) => waiting.push({ prompt, answer: resolve, piece: () => {}, fail: reject })),
    stream: (prompt, onPiece) =>
      new Promise((resolve, reject) => {
        let text = "";
        waiting.push({
          prompt,
          piece: (piece) => {
            text += piece;
            onPiece(piece);
          },
          answer: (rest) => {
            if (rest !== "") onPiece(rest);
            resolve(text + rest);
          },
          fail: reject,
        });
      }),
  };
  return { provider, waiting };
}

const segments: Segment[] = [
  { start: 0, stop: 300, text: "Good morning.", speaker: 0 },
  { start: 300, stop: 700, text: "I saw the car on the 4th.", speaker: 1 },
];

function project(extra: Partial<TranscriptProject> = {}): TranscriptProject {
  return { version: 1, name: "Hearing", sourcePath: "/media/hearing.wav", createdAt: "2025-03-04T09:15:00.000Z", modelPath: null, segments, ...extra };
}

/** The page's part of the AI pieces: the menu, the banner and the tab it shows. */
function Page() {
  const { queue } = useSession();
  const job = queue.selectedJob;
  const [tab, setTab] = useState<TranscriptTab>("transcript");
  useShowTabRequests((projectKey, wanted) => projectKey === job?.projectKey && setTab(wanted));
  if (!job) return null;
  return (
    <main>
      <AiMenu job={job} tab={tab} onTabChange={setTab} />
      <ParticipantsBanner job={job} />
      <p>tab {tab}</p>
      {tab === "summary" && <SummaryTab job={job} textSize="md" />}
      {tab === "analysis" && <AnalysisTab job={job} textSize="md" />}
    </main>
  );
}

let openJob: (p: TranscriptProject) => void;
function Opener() {
  const { queue } = useSession();
  openJob = (p) => void queue.hydrate(p, "/projects/Hearing/transcript.zuvo.json", "/projects/Hearing/audio.wav", "file");
  return null;
}
let currentJob: () => TranscriptionJob;
let summaries: SummariesValue;
function JobProbe() {
  const { queue } = useSession();
  currentJob = () => queue.selectedJob!;
  summaries = useSummaries();
  return null;
}

/** Mounts the page on a job of the project; the first `failingBuilds` client builds fail. */
function mount(p: TranscriptProject, { enabled = true, built = [] as string[], failingBuilds = 0 } = {}) {
  const ai = defaultAiSettings();
  ai.tasks.summary.enabled = enabled;
  setSetting("ai", ai as unknown as JsonValue);
  const model = heldModel();
  render(
    <PreferencesProvider services={preferenceServices}>
      <SessionProvider askConsent={async () => true}>
        <SummariesProvider
          providerFactory={async (connection) => {
            built.push(connection.model);
            if (built.length <= failingBuilds) throw new Error("The deployment setting LEXORA_CLAUDE_BASE is not set");
            return model.provider;
          }}
        >
          <Opener />
          <JobProbe />
          <Page />
        </SummariesProvider>
      </SessionProvider>
    </PreferencesProvider>,
  );
  act(() => openJob(p));
  return model;
}

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  setConfigStoreForTests(new ConfigStore(null));
  opened.urls = [];
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.clearAllMocks());

const menuButton = (name: string) => screen.getByRole("button", { name });
async function openMenu(label: string) {
  await userEvent.click(menuButton(label));
  return screen.findByRole("dialog", { name: "AI Assistant" });
}

describe("the AI menu", () => {
  it("is absent while switched off for a job with neither summary nor analysis", () => {
    mount(project(), { enabled: false });
    expect(screen.getByText("tab transcript")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Summar/ })).toBeNull();
  });

  it("while switched off still switches to a stored summary, which shows without the question box", async () => {
    mount(project({ summary: "The **summary**." }), { enabled: false });
    const menu = await openMenu("Summary");
    expect(within(menu).queryByRole("button", { name: "Improve summary" })).toBeNull();
    expect(within(menu).queryByRole("button", { name: "Analyze hearing" })).toBeNull();
    await userEvent.click(within(menu).getByRole("button", { name: "Summary" }));
    expect(screen.getByText("tab summary")).toBeInTheDocument();
    expect(screen.getByText("summary").tagName).toBe("STRONG");
    expect(screen.getByRole("note")).toHaveTextContent("AI-generated content.");
    expect(screen.queryByRole("textbox", { name: "Ask about this transcript" })).toBeNull();
  });

  it("summarises: the tab follows the new summary, which streams in and is kept", async () => {
    const model = mount(project());
    const menu = await openMenu("Summarize");
    await userEvent.click(within(menu).getByRole("button", { name: "Summarize" }));
    expect(await screen.findByText("tab summary")).toBeInTheDocument();
    expect(menuButton("Summarizing")).toBeInTheDocument();
    await waitFor(() => expect(model.waiting).toHaveLength(1));
    act(() => model.waiting[0].piece("## Findings\n\nThe witness "));
    expect(screen.getByRole("heading", { name: "Findings" })).toBeInTheDocument();
    await act(async () => model.waiting[0].answer("saw the car."));
    expect(await screen.findByText("The witness saw the car.")).toBeInTheDocument();
    expect(currentJob().summary).toBe("## Findings\n\nThe witness saw the car.");
    expect(menuButton("Improve summary")).toBeInTheDocument();
  });

  it("fine-tunes a summary with a prompt of this run only, refusing one without a placeholder", async () => {
    const model = mount(project());
    await userEvent.click(within(await openMenu("Summarize")).getByRole("button", { name: "Fine-tune summary…" }));
    const dialog = await screen.findByRole("dialog", { name: "Fine-tune summary…" });
    await userEvent.click(within(dialog).getByRole("button", { name: "TL;DR" }));
    expect(within(dialog).getByRole("button", { name: "TL;DR" })).toHaveAttribute("aria-pressed", "true");
    const prompt = within(dialog).getByRole("textbox", { name: "Prompt" });
    await userEvent.clear(prompt);
    await userEvent.type(prompt, "Shorten it.");
    expect(within(dialog).getByRole("alert")).toHaveTextContent("The prompt needs {transcript} somewhere");
    expect(within(dialog).getByRole("button", { name: "Summarize" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "TL;DR" })).toHaveAttribute("aria-pressed", "false");
    fireEvent.change(prompt, { target: { value: "Shorten it: %s" } });
    await userEvent.click(within(dialog).getByRole("button", { name: "Summarize" }));
    await waitFor(() => expect(model.waiting).toHaveLength(1));
    expect(model.waiting[0].prompt).toBe("Shorten it: [Speaker 1] Good morning.\n[Speaker 2] I saw the car on the 4th.\n");
    expect(screen.queryByRole("dialog", { name: "Fine-tune summary…" })).toBeNull();
    // The edited copy stays for the next opening; the settings never see it.
    await act(async () => model.waiting[0].answer("Short."));
    await userEvent.click(within(await openMenu("Improve summary")).getByRole("button", { name: "Fine-tune summary…" }));
    expect(within(await screen.findByRole("dialog", { name: "Fine-tune summary…" })).getByRole("textbox", { name: "Prompt" })).toHaveValue("Shorten it: %s");
    expect(getSetting<{ tasks: { summary: { prompt: string } } } | null>("ai", null)?.tasks.summary.prompt).toBe(defaultAiSettings().tasks.summary.prompt);
  });
});

describe("the summary tab", () => {
  it("renders model output as markdown with embedded HTML as text, and opens links in the system's browser", async () => {
    mount(project({ summary: 'See <b>this</b> and [the docket](https://court.example/docket).<script>alert(1)</script>' }));
    await userEvent.click(within(await openMenu("Improve summary")).getByRole("button", { name: "Summary" }));
    expect(screen.getByText(/See <b>this<\/b> and/)).toBeInTheDocument();
    expect(document.querySelector("b, script")).toBeNull();
    await userEvent.click(screen.getByRole("link", { name: "the docket" }));
    expect(opened.urls).toEqual(["https://court.example/docket"]);
  });

  /** Sends `question` from the summary tab's box of a job with a summary; answers once the model has it. */
  async function askOnSummaryTab(question: string) {
    const model = mount(project({ summary: "S" }));
    await userEvent.click(within(await openMenu("Improve summary")).getByRole("button", { name: "Summary" }));
    const box = screen.getByRole("textbox", { name: "Ask about this transcript" });
    fireEvent.change(box, { target: { value: question } });
    await userEvent.type(box, "{Enter}");
    await waitFor(() => expect(model.waiting).toHaveLength(1));
    return { model, box };
  }

  it("asks with Enter, shows the pending question and the streamed answer, and removes an entry", async () => {
    const model = mount(project({ summary: "S", thread: [{ question: "Earlier?", answer: "Yes." }] }));
    await userEvent.click(within(await openMenu("Improve summary")).getByRole("button", { name: "Summary" }));
    const box = screen.getByRole("textbox", { name: "Ask about this transcript" });
    await userEvent.type(box, "When{Shift>}{Enter}{/Shift}exactly?");
    expect(box).toHaveValue("When\nexactly?");
    await userEvent.type(box, "{Enter}");
    // The question stays in the box until its answer is in.
    expect(box).toHaveValue("When\nexactly?");
    const answers = screen.getByRole("region", { name: "AI answers" });
    expect(within(answers).getByText(/When\s+exactly\?/)).toBeInTheDocument();
    await waitFor(() => expect(model.waiting).toHaveLength(1));
    expect(model.waiting[0].prompt).toContain("Earlier questions:\nQ: Earlier?\nA: Yes.\n\nQuestion: When\nexactly?");
    expect(screen.getByRole("button", { name: "Ask" })).toBeDisabled();
    await act(async () => model.waiting[0].answer("On the *4th*."));
    expect(currentJob().thread).toEqual([
      { question: "Earlier?", answer: "Yes." },
      { question: "When\nexactly?", answer: "On the *4th*." },
    ]);
    expect(box).toHaveValue("");
    await waitFor(() => expect(box).toHaveFocus());
    const first = within(answers).getAllByRole("listitem")[0];
    await userEvent.click(within(first).getByRole("button", { name: "Remove" }));
    expect(currentJob().thread).toEqual([{ question: "When\nexactly?", answer: "On the *4th*." }]);
  });

  it("keeps a failed question in the box and tells why in the toast", async () => {
    const { model, box } = await askOnSummaryTab("Who was there?");
    // A second Enter while the question runs sends nothing.
    await userEvent.type(box, "{Enter}");
    expect(model.waiting).toHaveLength(1);
    const failure = "OpenAI: 429 Too Many Requests · Rate limit reached for requests";
    await act(async () => model.waiting[0].fail(new Error(failure)));
    await waitFor(() => expect(screen.getByRole("button", { name: "Ask" })).toBeEnabled());
    expect(box).toHaveValue("Who was there?");
    expect(showToast).toHaveBeenCalledWith(expect.objectContaining({ kind: "error", title: "Could not get an answer", description: failure }));
    expect(currentJob().thread).toBeUndefined();
    // Sent again, it is answered and leaves the box.
    await userEvent.type(box, "{Enter}");
    await waitFor(() => expect(model.waiting).toHaveLength(2));
    await act(async () => model.waiting[1].answer("The judge."));
    expect(box).toHaveValue("");
    expect(currentJob().thread).toEqual([{ question: "Who was there?", answer: "The judge." }]);
  });

  it("puts a question back in the box after a failure that came while another tab showed", async () => {
    const { model } = await askOnSummaryTab("Who was there?");
    await userEvent.click(within(await openMenu("Improve summary")).getByRole("button", { name: "Transcript" }));
    expect(screen.queryByRole("textbox", { name: "Ask about this transcript" })).toBeNull();
    await act(async () => model.waiting[0].fail(new Error("OpenAI: 500 Internal Server Error")));
    await userEvent.click(within(await openMenu("Improve summary")).getByRole("button", { name: "Summary" }));
    expect(screen.getByRole("textbox", { name: "Ask about this transcript" })).toHaveValue("Who was there?");
  });
});

describe("the analysis tab", () => {
  const analysis = {
    overview: "A short hearing.",
    questions: [{ text: "Where were you?", quote: "where", start: 75.5, speaker: "Fiscal", confidence: "high" }],
    relevantStatements: [
      { text: "Saw the car.", quote: "I saw the car", start: -1, label: "ADMISSION" },
      { text: "Odd label.", quote: "", start: "12", label: "hearsay" },
    ],
    timeline: [{ title: "Opening", description: "Court opens.", quote: "", start: 2 }],
  };

  it("shows the findings with time buttons that seek the player", async () => {
    mount(project({ analysis: { raw: JSON.stringify(analysis), structured: analysis } }));
    await userEvent.click(within(await openMenu("Summarize")).getByRole("button", { name: "Analysis" }));
    expect(screen.getByText("The hearing is ready to review.")).toBeInTheDocument();
    expect(screen.getByText(/each timestamp takes you to the original moment/)).toBeInTheDocument();
    const questions = screen.getByRole("region", { name: "Questions" });
    expect(within(questions).getByText("High confidence")).toBeInTheDocument();
    const seeks: unknown[] = [];
    const listener = (event: Event) => seeks.push((event as CustomEvent).detail);
    window.addEventListener(PLAYER_SEEK_EVENT, listener);
    await userEvent.click(within(questions).getByRole("button", { name: "Listen to this moment in the original audio (00:01:15)" }));
    window.removeEventListener(PLAYER_SEEK_EVENT, listener);
    expect(seeks).toEqual([{ seconds: 75.5 }]);
    const statements = screen.getByRole("region", { name: "Relevant statements" });
    expect(within(statements).queryByRole("button")).toBeNull(); // start -1 and "12" have no time
    expect(within(statements).getByText("Admission")).toBeInTheDocument();
    expect(within(statements).getByText("hearsay")).toBeInTheDocument();
    expect(within(screen.getByRole("region", { name: "Process timeline" })).getByRole("button", { name: /\(00:00:02\)/ })).toBeInTheDocument();
  });
});

describe("the client", () => {
  const askAndAnswer = async (model: ReturnType<typeof heldModel>, question: string) => {
    const asked = summaries.ask(currentJob(), question);
    await waitFor(() => expect(model.waiting.length).toBeGreaterThan(0));
    await act(async () => model.waiting.shift()!.answer("A."));
    expect(await asked).toBe(true);
  };

  it("is built once per connection and again when the connection changes", async () => {
    const built: string[] = [];
    const model = mount(project(), { built });
    const ask = (question: string) => askAndAnswer(model, question);
    await ask("One?");
    await ask("Two?");
    expect(built).toEqual(["claude-sonnet-5"]);
    const ai = defaultAiSettings();
    ai.tasks.summary.enabled = true;
    ai.connection.model = "another-model";
    act(() => setSetting("ai", ai as unknown as JsonValue));
    await ask("Three?");
    expect(built).toEqual(["claude-sonnet-5", "another-model"]);
  });

  it("is built again for the next request after a build that failed", async () => {
    const built: string[] = [];
    const model = mount(project(), { built, failingBuilds: 1 });
    expect(await act(() => summaries.ask(currentJob(), "One?"))).toBe(false);
    expect(showToast).toHaveBeenCalledWith(expect.objectContaining({ description: "The deployment setting LEXORA_CLAUDE_BASE is not set" }));
    await askAndAnswer(model, "Two?");
    await askAndAnswer(model, "Three?");
    expect(built).toEqual(["claude-sonnet-5", "claude-sonnet-5"]);
  });
});

describe("the participants banner", () => {
  it("shows the suggestion and applies it to the speaker names", async () => {
    const model = mount(project({ speakerNames: { "1": "Testigo" } }));
    await userEvent.click(within(await openMenu("Summarize")).getByRole("button", { name: "Identify participants" }));
    await waitFor(() => expect(model.waiting).toHaveLength(1));
    await act(async () =>
      model.waiting[0].answer(JSON.stringify({ participants: [{ speakerId: 0, role: "judge", roleLabel: "Juez", label: "Juez Ferrer", confidence: "high" }] })),
    );
    const banner = await screen.findByRole("region", { name: "Identified participants" });
    expect(banner).toHaveTextContent("Juez: Juez Ferrer");
    await userEvent.click(within(banner).getByRole("button", { name: "Apply to hearing" }));
    expect(currentJob().speakerNames).toEqual({ "0": "Juez Ferrer", "1": "Testigo" });
    expect(screen.queryByRole("region", { name: "Identified participants" })).toBeNull();
  });
});
