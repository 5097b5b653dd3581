// The language-model operations on the jobs of the transcription queue — summaries, the hearing
// analysis, questions and participant identification — with the in-memory state the transcript
// page shows while they run. All of it belongs to the job's project (its writer's key), not to the
// job or the tab on screen: a result is stored through the queue into that project even when the
// user has moved on to another one, and a project opened again shows its requests still running
// and the question it is asking. A store outside React (`subscribe` / `state`), so that the
// operations can be tested against a real queue and a fake model.
import type { MessageKey } from "../i18n";
import type { ProjectAnalysis, Segment, ThreadEntry } from "../projects/projectFormat";
import { errorText } from "../shell/errors";
import type { AiSettings } from "../settings/aiSettings";
import {
  analysisPrompts,
  analysisTranscriptText,
  hasAnalysisContent,
  mergeAnalyses,
  parseAnalysis,
  storedAnalysis,
  type HearingAnalysis,
} from "./analysis";
import { askPrompt } from "./askPrompt";
import { decideAutoSummaries, initialAutoSummaryState, type AutoSummaryState, type JobStatus } from "./autoSummary";
import { planSummary } from "./chunking";
import { analysisKey, askKey, createInFlightRegistry, identifyKey, summaryKey } from "./inFlight";
import { PARTICIPANTS_PROMPT, openingSegments, parseParticipants, participantsTranscriptText, suggestedSpeakerNames, type SpeakerSuggestion } from "./participants";
import { fillPrompt, speakerList, summaryTranscriptText } from "./prompt";
import type { LlmProvider } from "./providers";
import { inputBudgetBytes } from "./tokens";

/** The members of a queue job that the operations read. */
export interface AiJob {
  id: string;
  /** The project the job's work belongs to (see `TranscriptionJob.projectKey`). */
  projectKey: string;
  status: JobStatus;
  segments: Segment[];
  hydrated?: boolean;
  summary?: string;
  analysis?: ProjectAnalysis;
  thread?: ThreadEntry[];
  speakerNames?: Record<string, string>;
}

/** What the operations need of the transcription queue. */
export interface AiQueue {
  state(): { jobs: readonly AiJob[] };
  subscribe(listener: () => void): () => void;
  setProjectSummary(projectKey: string, summary: string): void;
  setProjectAnalysis(projectKey: string, analysis: ProjectAnalysis): void;
  setProjectThread(projectKey: string, thread: ThreadEntry[]): void;
  setAllSpeakerNames(id: string, names: Record<string, string>): void;
}

export type NoticeKind = "error" | "info" | "success";

export interface SummariesServices {
  queue: AiQueue;
  /** The current language-model settings. */
  settings(): AiSettings;
  /** The client of the current connection. */
  provider(): Promise<LlmProvider>;
  /** The interface language's English name, which tells the model what language to write. */
  languageName(): string;
  /** The interface's word for an unnamed speaker ("Speaker"). */
  speakerLabel(): string;
  /** A message of the catalogue in the interface language. */
  message(key: MessageKey): string;
  /** A toast at the bottom centre, with the failure's own text under the message when given. */
  notify(kind: NoticeKind, key: MessageKey, detail?: string): void;
  /** The developer console. */
  log(message: string, error: unknown): void;
}

export interface Progress {
  done: number;
  total: number;
}

/** Entries by project key. */
type PerProject<T> = Readonly<Record<string, T>>;

export interface SummariesState {
  pending: PerProject<boolean>;
  drafts: PerProject<string>;
  progress: PerProject<Progress>;
  errors: PerProject<string>;
  analysisPending: PerProject<boolean>;
  analysisDrafts: PerProject<string>;
  analysisProgress: PerProject<Progress>;
  analysisErrors: PerProject<string>;
  answerDrafts: PerProject<string>;
  /** The question being asked, while its answer comes in. */
  asking: PerProject<string>;
  /** The question in each project's box: it stays until its answer is in, wherever the user goes meanwhile. */
  questions: PerProject<string>;
  /** The project whose summary (or analysis) has just started, for the page to bring its tab forward. */
  showSummary: string | null;
  showAnalysis: string | null;
  identifyingSpeakers: PerProject<boolean>;
  suggestedSpeakers: PerProject<SpeakerSuggestion>;
}

export const initialSummariesState: SummariesState = {
  pending: {},
  drafts: {},
  progress: {},
  errors: {},
  analysisPending: {},
  analysisDrafts: {},
  analysisProgress: {},
  analysisErrors: {},
  answerDrafts: {},
  asking: {},
  questions: {},
  showSummary: null,
  showAnalysis: null,
  identifyingSpeakers: {},
  suggestedSpeakers: {},
};

/** The kinds of work that run on a job, each at most once at a time. */
export type AiTask = "summary" | "analysis" | "ask" | "identify";

const taskKey: Record<AiTask, (projectKey: string) => string> = {
  summary: summaryKey,
  analysis: analysisKey,
  ask: askKey,
  identify: identifyKey,
};

export interface SummariesEngine {
  state(): SummariesState;
  subscribe(listener: () => void): () => void;
  /** Summarises the job with `prompt`, else the setting's prompt; true when a summary was stored. */
  summarize(job: AiJob, prompt?: string): Promise<boolean>;
  analyze(job: AiJob): Promise<boolean>;
  /** The text in the project's question box. */
  setQuestion(projectKey: string, text: string): void;
  /** Asks `question`; once answered it leaves the box (unless the box has changed meanwhile), else it stays there. */
  ask(job: AiJob, question: string): Promise<boolean>;
  removeThreadEntry(job: AiJob, index: number): void;
  clearShowSummary(): void;
  clearShowAnalysis(): void;
  identifyParticipants(job: AiJob): Promise<boolean>;
  applySuggestedSpeakers(job: AiJob): void;
  dismissSuggestedSpeakers(projectKey: string): void;
  /** Whether work of this kind runs on the project. */
  isRunning(projectKey: string, task: AiTask): boolean;
  /**
   * Stops a running request of the job (a model that never answers would otherwise hold the
   * operation for good). The operation ends without result, error text or toast.
   */
  cancel(projectKey: string, task: AiTask): void;
  /**
   * Starts summarising transcriptions that finish from now on (when the settings ask for it);
   * answers the function that stops it.
   */
  watchQueue(): () => void;
}

const without = <T>(record: PerProject<T>, id: string): PerProject<T> => {
  if (!(id in record)) return record;
  const next = { ...record };
  delete next[id];
  return next;
};

/** Thrown for an answer that is of no use, with the message the user sees. */
class UnusableAnswer extends Error {}

export function createSummariesEngine(services: SummariesServices): SummariesEngine {
  let state = initialSummariesState;
  const listeners = new Set<() => void>();
  const running = createInFlightRegistry();
  const controllers = new Map<string, AbortController>();

  const update = (change: (current: SummariesState) => Partial<SummariesState>) => {
    state = { ...state, ...change(state) };
    for (const listener of listeners) listener();
  };

  /**
   * The listed job of the same project as it is now (names and thread may have changed; after
   * "New" and opening the project again it is another job), else the one given.
   */
  const latest = (job: AiJob): AiJob => {
    const jobs = services.queue.state().jobs;
    return jobs.find((j) => j.id === job.id) ?? jobs.find((j) => j.projectKey === job.projectKey) ?? job;
  };

  const budget = () => inputBudgetBytes(services.settings().connection.contextTokens);

  /**
   * Runs `work` under the job's mark of `task` with a cancellation signal; resolves to false at
   * once when that work already runs. Failures other than a cancellation go to `failed`.
   */
  async function exclusive(
    task: AiTask,
    projectKey: string,
    work: (signal: AbortSignal) => Promise<boolean>,
    failed: (error: unknown) => void,
    cleanUp: () => void,
  ): Promise<boolean> {
    const key = taskKey[task](projectKey);
    if (!running.tryStart(key)) return false;
    const controller = new AbortController();
    controllers.set(key, controller);
    try {
      return await work(controller.signal);
    } catch (error) {
      // A cancelled request ends quietly: the user asked for it.
      if (!controller.signal.aborted) failed(error);
      return false;
    } finally {
      cleanUp();
      controllers.delete(key);
      running.finish(key);
    }
  }

  /** Rejects when the signal fires, so that work not waiting on a request stops too. */
  const checked = <T>(signal: AbortSignal, promise: Promise<T>): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      if (signal.aborted) return reject(signal.reason);
      const onAbort = () => reject(signal.reason);
      signal.addEventListener("abort", onAbort, { once: true });
      promise.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
    });

  const values = (job: AiJob) => ({ language: services.languageName(), speakers: speakerList(job.speakerNames) });

  /** Streams the answer to `prompt`, showing it as far as it came as the job's entry of `drafts`. */
  function streamDraft(llm: LlmProvider, prompt: string, signal: AbortSignal, drafts: "drafts" | "analysisDrafts" | "answerDrafts", id: string) {
    let streamed = "";
    return llm.stream(
      prompt,
      (piece) => {
        streamed += piece;
        update((s) => ({ [drafts]: { ...s[drafts], [id]: streamed } }));
      },
      { signal },
    );
  }

  async function summarize(given: AiJob, prompt?: string): Promise<boolean> {
    const template = prompt ?? services.settings().tasks.summary.prompt;
    const id = given.projectKey;
    if (template.trim() === "" || given.segments.length === 0) return false;
    return exclusive(
      "summary",
      id,
      async (signal) => {
        update((s) => ({ pending: { ...s.pending, [id]: true }, errors: without(s.errors, id), drafts: { ...s.drafts, [id]: "" }, showSummary: id }));
        const job = latest(given);
        const text = summaryTranscriptText(job.segments, services.speakerLabel(), job.speakerNames);
        const plan = planSummary(template, values(job), text, budget());
        const llm = await checked(signal, services.provider());
        const answers: string[] = [];
        const total = plan.mapPrompts.length;
        for (const [done, partPrompt] of plan.mapPrompts.entries()) {
          update((s) => ({ progress: { ...s.progress, [id]: { done, total } } }));
          answers.push((await llm.ask(partPrompt, { signal })).trim());
        }
        if (total > 0) update((s) => ({ progress: { ...s.progress, [id]: { done: total, total } } }));
        const final = await streamDraft(llm, plan.finalPrompt(answers), signal, "drafts", id);
        const summary = final.trim();
        if (summary === "") throw new UnusableAnswer(services.message("summaryFailed"));
        services.queue.setProjectSummary(id, summary);
        return true;
      },
      (error) => {
        services.log("summarize failed:", error);
        update((s) => ({ errors: { ...s.errors, [id]: errorText(error) } }));
        services.notify("error", "summaryFailed");
      },
      () => update((s) => ({ pending: without(s.pending, id), progress: without(s.progress, id), drafts: without(s.drafts, id) })),
    );
  }

  async function analyze(given: AiJob): Promise<boolean> {
    const id = given.projectKey;
    if (given.segments.length === 0) return false;
    return exclusive(
      "analysis",
      id,
      async (signal) => {
        update((s) => ({
          analysisPending: { ...s.analysisPending, [id]: true },
          analysisErrors: without(s.analysisErrors, id),
          analysisDrafts: { ...s.analysisDrafts, [id]: "" },
          showAnalysis: id,
        }));
        const job = latest(given);
        const text = analysisTranscriptText(job.segments, services.speakerLabel(), job.speakerNames);
        const prompts = analysisPrompts(text, values(job), budget());
        const llm = await checked(signal, services.provider());
        const results: HearingAnalysis[] = [];
        if (prompts.length === 1) {
          const answer = await streamDraft(llm, prompts[0], signal, "analysisDrafts", id);
          const parsed = parseAnalysis(answer);
          if (!parsed) throw new UnusableAnswer(services.message("analysisFailed"));
          results.push(parsed);
        } else {
          const total = prompts.length;
          for (const [done, partPrompt] of prompts.entries()) {
            update((s) => ({ analysisProgress: { ...s.analysisProgress, [id]: { done, total } } }));
            const parsed = parseAnalysis(await llm.ask(partPrompt, { signal }));
            if (parsed) results.push(parsed); // an unreadable part is skipped; only an empty whole fails
          }
          update((s) => ({ analysisProgress: { ...s.analysisProgress, [id]: { done: total, total } } }));
        }
        const merged = mergeAnalyses(results);
        if (!hasAnalysisContent(merged)) throw new UnusableAnswer(services.message("analysisFailed"));
        services.queue.setProjectAnalysis(id, storedAnalysis(merged));
        return true;
      },
      (error) => {
        services.log("hearing analysis failed:", error);
        update((s) => ({ analysisErrors: { ...s.analysisErrors, [id]: errorText(error) } }));
        services.notify("error", "analysisFailed");
      },
      () =>
        update((s) => ({
          analysisPending: without(s.analysisPending, id),
          analysisProgress: without(s.analysisProgress, id),
          analysisDrafts: without(s.analysisDrafts, id),
        })),
    );
  }

  const setQuestion = (projectKey: string, text: string) =>
    update((s) => ({ questions: text === "" ? without(s.questions, projectKey) : { ...s.questions, [projectKey]: text } }));

  async function ask(given: AiJob, question: string): Promise<boolean> {
    const id = given.projectKey;
    const trimmed = question.trim();
    if (trimmed === "") return false;
    if (state.questions[id] !== question) setQuestion(id, question);
    const answered = await exclusive(
      "ask",
      id,
      async (signal) => {
        update((s) => ({ asking: { ...s.asking, [id]: trimmed }, answerDrafts: { ...s.answerDrafts, [id]: "" } }));
        const job = latest(given);
        const prompt = askPrompt(
          {
            transcriptText: summaryTranscriptText(job.segments, services.speakerLabel(), job.speakerNames),
            summary: job.summary,
            thread: job.thread ?? [],
            inputBudget: budget(),
            language: services.languageName(),
          },
          trimmed,
        );
        const llm = await checked(signal, services.provider());
        const answer = (await streamDraft(llm, prompt, signal, "answerDrafts", id)).trim();
        if (answer === "") throw new UnusableAnswer(services.message("askFailed"));
        // The thread as it is now: entries removed while the answer came in stay removed.
        services.queue.setProjectThread(id, [...(latest(given).thread ?? []), { question: trimmed, answer }]);
        return true;
      },
      (error) => {
        services.log("ask failed:", error);
        services.notify("error", "askFailed", error instanceof UnusableAnswer ? undefined : errorText(error));
      },
      () => update((s) => ({ asking: without(s.asking, id), answerDrafts: without(s.answerDrafts, id) })),
    );
    // Answered, the question leaves the box, unless the user has typed another one meanwhile.
    if (answered && (state.questions[id] ?? "").trim() === trimmed) setQuestion(id, "");
    return answered;
  }

  function removeThreadEntry(given: AiJob, index: number) {
    const thread = latest(given).thread ?? [];
    if (index < 0 || index >= thread.length) return;
    services.queue.setProjectThread(given.projectKey, thread.filter((_, i) => i !== index));
  }

  async function identifyParticipants(given: AiJob): Promise<boolean> {
    const id = given.projectKey;
    if (!services.settings().tasks.summary.enabled || given.segments.length === 0) return false;
    return exclusive(
      "identify",
      id,
      async (signal) => {
        update((s) => ({ identifyingSpeakers: { ...s.identifyingSpeakers, [id]: true }, suggestedSpeakers: without(s.suggestedSpeakers, id) }));
        const opening = openingSegments(latest(given).segments);
        if (opening.length === 0) {
          services.notify("info", "noParticipantsIdentified");
          return false;
        }
        const prompt = fillPrompt(PARTICIPANTS_PROMPT, {
          transcript: participantsTranscriptText(opening, services.speakerLabel()),
          language: services.languageName(),
        });
        const llm = await checked(signal, services.provider());
        const suggestion = parseParticipants(await llm.ask(prompt, { signal }));
        if (!suggestion || suggestion.participants.length === 0) {
          services.notify("info", "noParticipantsIdentified");
          return false;
        }
        update((s) => ({ suggestedSpeakers: { ...s.suggestedSpeakers, [id]: suggestion } }));
        services.notify("success", "participantsIdentified");
        return true;
      },
      (error) => {
        services.log("identify participants failed:", error);
        services.notify("error", "identifyParticipantsFailed");
      },
      () => update((s) => ({ identifyingSpeakers: without(s.identifyingSpeakers, id) })),
    );
  }

  function applySuggestedSpeakers(job: AiJob) {
    const suggestion = state.suggestedSpeakers[job.projectKey];
    if (!suggestion || suggestion.participants.length === 0) return;
    services.queue.setAllSpeakerNames(latest(job).id, suggestedSpeakerNames(suggestion));
    update((s) => ({ suggestedSpeakers: without(s.suggestedSpeakers, job.projectKey) }));
    services.notify("success", "successAction");
  }

  // Automatic summaries of transcriptions that finish while the application runs.
  let autoState: AutoSummaryState = initialAutoSummaryState;
  let seenJobs: readonly AiJob[] | null = null;
  const onQueueChange = () => {
    const jobs = services.queue.state().jobs;
    if (jobs === seenJobs) return;
    seenJobs = jobs;
    const { enabled, autoOnFinish } = services.settings().tasks.summary;
    const decision = decideAutoSummaries(autoState, jobs, { enabled, autoOnFinish });
    autoState = decision.state;
    for (const id of decision.summarise) {
      const job = jobs.find((j) => j.id === id);
      if (job) void summarize(job);
    }
  };

  return {
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    summarize,
    analyze,
    setQuestion,
    ask,
    removeThreadEntry,
    clearShowSummary: () => update(() => ({ showSummary: null })),
    clearShowAnalysis: () => update(() => ({ showAnalysis: null })),
    identifyParticipants,
    applySuggestedSpeakers,
    dismissSuggestedSpeakers: (projectKey) => update((s) => ({ suggestedSpeakers: without(s.suggestedSpeakers, projectKey) })),
    isRunning: (projectKey, task) => running.isRunning(taskKey[task](projectKey)),
    cancel(projectKey, task) {
      controllers.get(taskKey[task](projectKey))?.abort(new DOMException("cancelled", "AbortError"));
    },
    watchQueue() {
      onQueueChange();
      return services.queue.subscribe(onQueueChange);
    },
  };
}
