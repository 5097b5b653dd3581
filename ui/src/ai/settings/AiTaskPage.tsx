// The sub-page of a language-model task ("ai-summary", "ai-dictation"): the task's switch, the
// preset chips, the prompt with its placeholders and, for dictation, a trial on a sample text.
import { useEffect, useRef, useState } from "react";
import { useLocale, useT } from "../../i18n";
import { usePreferences } from "../../settings/preferences";
import { SettingsGroup, SettingsRow, SettingsSwitch } from "../../components/settings/rows";
import { errorText } from "../../shell/errors";
import { isRequestCancelled } from "../../shell/httpStream";
import { Spinner } from "../aiIcons";
import { createLlmProvider, shellProviderContext } from "../providers";
import { presetNameKey, type PromptTask } from "../../settings/aiPresets";
import { canTry, choosePreset, editPrompt, insertToken, mainPlaceholder, PLACEHOLDERS, presetsOf, promptHasPlaceholder, trialPrompt, withTask } from "./aiSectionRules";
import { connectionWithKeys } from "./keyStore";
import "./aiSettings.css";

function TaskSwitchGroup({ task }: { task: PromptTask }) {
  const t = useT();
  const { ai, setAi } = usePreferences();
  return (
    <SettingsGroup description={t(task === "summary" ? "aiSummaryTaskInfo" : "aiDictationTaskInfo")}>
      <SettingsRow label={t(task === "summary" ? "aiSummaryTask" : "aiDictationTask")}>
        <SettingsSwitch checked={ai.tasks[task].enabled} onCheckedChange={(enabled) => setAi((now) => withTask(now, task, { enabled }))} />
      </SettingsRow>
    </SettingsGroup>
  );
}

function PresetChips({ task }: { task: PromptTask }) {
  const t = useT();
  const { ai, setAi } = usePreferences();
  const current = ai.tasks[task].preset;
  return (
    <SettingsGroup title={t("aiPresets")}>
      <div className="ai-chips">
        {presetsOf(task).map((preset) => (
          <button
            key={preset.id}
            type="button"
            className="ai-chip"
            aria-pressed={current === preset.id}
            onClick={() => setAi((now) => choosePreset(now, task, preset))}
          >
            {t(presetNameKey(preset.id))}
          </button>
        ))}
        {current === "custom" ? <span className="ai-chip ai-chip-custom">{t("presetCustom")}</span> : null}
      </div>
    </SettingsGroup>
  );
}

function PromptEditor({ task }: { task: PromptTask }) {
  const t = useT();
  const { ai, setAi } = usePreferences();
  const prompt = ai.tasks[task].prompt;
  const area = useRef<HTMLTextAreaElement>(null);
  const caret = useRef<number | null>(null);
  useEffect(() => {
    // After a placeholder went in: the focus back, the caret right after it.
    if (caret.current === null || !area.current) return;
    area.current.focus();
    area.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });
  const insert = (token: string) => {
    const el = area.current;
    const selection = el ? { start: el.selectionStart, end: el.selectionEnd } : null;
    const next = insertToken(prompt, token, selection);
    caret.current = next.caret;
    setAi((now) => editPrompt(now, task, next.prompt));
  };
  const placeholder = mainPlaceholder(task);
  return (
    <SettingsGroup title={t("llmPrompt")}>
      <div className="ai-prompt-block">
        <textarea
          ref={area}
          className="ai-prompt"
          aria-label={t("llmPrompt")}
          spellCheck={false}
          value={prompt}
          onChange={(event) => setAi((now) => editPrompt(now, task, event.currentTarget.value))}
        />
        {promptHasPlaceholder(task, prompt) ? null : (
          <p className="ai-prompt-error" role="alert">
            {t("promptMustContainPlaceholder", { placeholder })}
          </p>
        )}
        <div className="ai-placeholders">
          {PLACEHOLDERS[task].map(({ token, hint }) => (
            <button key={token} type="button" className="ai-placeholder" onClick={() => insert(token)}>
              <code>{token}</code>
              <span>{t(hint)}</span>
            </button>
          ))}
        </div>
      </div>
    </SettingsGroup>
  );
}

type TrialState = { status: "idle" } | { status: "running" } | { status: "answered"; text: string } | { status: "failed"; error: string };

function TrialGroup() {
  const t = useT();
  const locale = useLocale();
  const { ai } = usePreferences();
  const [sample, setSample] = useState(() => t("aiTrySample"));
  const [state, setState] = useState<TrialState>({ status: "idle" });
  const running = useRef<AbortController | null>(null);
  // The sample follows the interface language until the user edits it.
  const edited = useRef(false);
  useEffect(() => {
    if (!edited.current) setSample(t("aiTrySample"));
  }, [locale]);
  useEffect(() => () => running.current?.abort(), []);

  const prompt = ai.tasks.dictation.prompt;
  const busy = state.status === "running";
  const run = async () => {
    const controller = new AbortController();
    running.current = controller;
    setState({ status: "running" });
    try {
      const connection = await connectionWithKeys(ai.connection);
      const provider = createLlmProvider(connection, await shellProviderContext());
      const answer = await provider.ask(trialPrompt(prompt, sample), { signal: controller.signal });
      if (!controller.signal.aborted) setState({ status: "answered", text: answer.trim() });
    } catch (error) {
      if (controller.signal.aborted || isRequestCancelled(error)) return;
      setState({ status: "failed", error: errorText(error) });
    } finally {
      if (running.current === controller) running.current = null;
    }
  };
  const cancel = () => {
    running.current?.abort();
    running.current = null;
    setState({ status: "idle" });
  };

  return (
    <SettingsGroup title={t("aiTryIt")}>
      <div className="ai-trial">
        <textarea
          className="ai-trial-sample"
          aria-label={t("aiTryIt")}
          value={sample}
          onChange={(event) => {
            edited.current = true;
            setSample(event.currentTarget.value);
          }}
        />
        <div className="ai-trial-actions">
          {busy ? (
            <button type="button" className="btn settings-small-button settings-ghost-button" onClick={cancel}>
              {t("cancel")}
            </button>
          ) : null}
          <button
            type="button"
            className="btn btn-outline settings-small-button ai-run-check"
            disabled={!canTry("dictation", prompt, sample, busy)}
            onClick={() => void run()}
          >
            {busy ? <Spinner size={12} /> : null}
            {t("aiTryIt")}
          </button>
        </div>
        {state.status === "answered" ? (
          <div className="ai-trial-answer" role="status">
            {state.text === "" ? t("aiTryEmpty") : state.text}
          </div>
        ) : null}
        {state.status === "failed" ? (
          <p className="ai-trial-error" role="alert">
            {state.error}
          </p>
        ) : null}
      </div>
    </SettingsGroup>
  );
}

export function AiTaskPage({ task }: { task: PromptTask }) {
  return (
    <>
      <TaskSwitchGroup task={task} />
      <PresetChips task={task} />
      <PromptEditor task={task} />
      {task === "dictation" ? <TrialGroup /> : null}
    </>
  );
}

export function AiSummaryPage() {
  return <AiTaskPage task="summary" />;
}

export function AiDictationPage() {
  return <AiTaskPage task="dictation" />;
}
