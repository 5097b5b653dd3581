// Section "AI Assistant" of the settings dialog: the language-model tasks, the connection (the
// keys go to the credential store, never to the settings file) with its test, and the
// provider's usage pages.
import * as Select from "@radix-ui/react-select";
import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactNode } from "react";
import { useT } from "../../i18n";
import { usePreferences } from "../../settings/preferences";
import { openUrl } from "../../shell/frameServices";
import { useSettingsDialog } from "../../components/settings/dialogContext";
import { CheckIcon, ChevronDownIcon, CopyIcon, ExternalLinkIcon, type Icon } from "../../components/settings/icons";
import { icon } from "../../components/icons";
import { SettingsActionRow, SettingsGroup, SettingsNote, SettingsRow, SettingsSwitch, useRowNames } from "../../components/settings/rows";
import { defaultModel, type AiPlatform } from "../../settings/aiSettings";
import { Spinner } from "../aiIcons";
import { presetNameKey } from "../../settings/aiPresets";
import {
  AI_PLATFORMS,
  choosePlatform,
  CONTEXT_TOKENS_MAX,
  CONTEXT_TOKENS_MIN,
  CONTEXT_TOKENS_STEP,
  LOCAL_OLLAMA_BASE,
  ollamaModelPage,
  platformName,
  PROVIDER_PAGES,
  withConnection,
  withTask,
} from "./aiSectionRules";
import { useAiTest } from "./aiTest";
import type { ApiKeyField } from "./apiKeys";
import { setApiKey, useApiKeys } from "./keyStore";
import { NumberStepper } from "./NumberStepper";
import { ProviderLogo } from "./ProviderLogo";
import { useDeploymentBases } from "./useDeploymentBases";
import "./aiSettings.css";

export function openExternal(address: string): void {
  void openUrl(address).catch((error) => console.error("failed to open a link:", error));
}

/** A 24 px icon button whose label is also its tooltip. */
export function SmallIconButton({ label, icon: ButtonIcon, onClick }: { label: string; icon: Icon; onClick: () => void }) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <button type="button" className="icon-button ai-small-icon-button" aria-label={label} onClick={onClick}>
          <ButtonIcon size={14} className="settings-flip-rtl" />
        </button>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content className="tooltip settings-tooltip" sideOffset={6}>
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

/** A row label followed by a "Find Here" link button. */
function LabelWithLink({ text, address }: { text: string; address: string }) {
  const t = useT();
  return (
    <span className="ai-label-with-link">
      <span>{text}</span>
      <SmallIconButton label={t("findHere")} icon={ExternalLinkIcon} onClick={() => openExternal(address)} />
    </span>
  );
}

/** A text input named by its row's label (and described by its description). */
function RowInput({
  value,
  onChange,
  placeholder,
  masked = false,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  masked?: boolean;
}) {
  const names = useRowNames();
  return (
    <input
      className="ai-input"
      type={masked ? "password" : "text"}
      value={value}
      placeholder={placeholder}
      autoComplete="off"
      spellCheck={false}
      aria-labelledby={names?.labelId}
      aria-describedby={names?.descriptionId}
      onChange={(event) => onChange(event.currentTarget.value)}
    />
  );
}

function PlatformSelect({ value, onChange }: { value: AiPlatform; onChange: (platform: AiPlatform) => void }) {
  const names = useRowNames();
  return (
    <Select.Root value={value} onValueChange={(next) => onChange(next as AiPlatform)}>
      <Select.Trigger className="ai-select-trigger" aria-labelledby={names?.labelId}>
        <Select.Value>
          <span className="ai-platform-option">
            <ProviderLogo platform={value} />
            {platformName(value)}
          </span>
        </Select.Value>
        <Select.Icon>
          <ChevronDownIcon size={14} />
        </Select.Icon>
      </Select.Trigger>
      <Select.Portal>
        <Select.Content className="ai-select-content" position="popper" sideOffset={4}>
          <Select.Viewport>
            {AI_PLATFORMS.map((platform) => (
              <Select.Item key={platform} value={platform} className="ai-select-item">
                <span className="ai-platform-option">
                  <ProviderLogo platform={platform} />
                  <Select.ItemText>{platformName(platform)}</Select.ItemText>
                </span>
                <Select.ItemIndicator className="ai-select-indicator">
                  <CheckIcon size={14} />
                </Select.ItemIndicator>
              </Select.Item>
            ))}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}

function TasksGroup() {
  const t = useT();
  const { ai, setAi } = usePreferences();
  const { openSubPage } = useSettingsDialog();
  const { summary, dictation } = ai.tasks;
  const editButton = (open: () => void) => (
    <button type="button" className="btn btn-outline settings-small-button" onClick={open}>
      {t("aiEditPrompt")}
    </button>
  );
  return (
    <SettingsGroup title={t("aiTasks")}>
      <SettingsRow label={t("aiSummaryTask")} description={t(presetNameKey(summary.preset))}>
        {editButton(() => openSubPage("ai-summary"))}
        <SettingsSwitch checked={summary.enabled} onCheckedChange={(enabled) => setAi((now) => withTask(now, "summary", { enabled }))} />
      </SettingsRow>
      {summary.enabled ? (
        <SettingsRow label={t("autoSummarizeOnFinish")} description={t("autoSummarizeOnFinishInfo")}>
          <SettingsSwitch
            checked={summary.autoOnFinish}
            onCheckedChange={(autoOnFinish) => setAi((now) => withTask(now, "summary", { autoOnFinish }))}
          />
        </SettingsRow>
      ) : null}
      <SettingsRow label={t("aiDictationTask")} description={t(presetNameKey(dictation.preset))}>
        {editButton(() => openSubPage("ai-dictation"))}
        <SettingsSwitch checked={dictation.enabled} onCheckedChange={(enabled) => setAi((now) => withTask(now, "dictation", { enabled }))} />
      </SettingsRow>
    </SettingsGroup>
  );
}

function KeyInput({ field, placeholder }: { field: ApiKeyField; placeholder: string }) {
  const { keys } = useApiKeys();
  return <RowInput masked value={keys[field]} placeholder={placeholder} onChange={(value) => void setApiKey(field, value)} />;
}

function TestConnectionRows() {
  const t = useT();
  const { aiTest, testAi, cancelAiTest, copyAiError, aiErrorCopied } = useAiTest();
  const testing = aiTest.status === "testing";
  let description: ReactNode = t("aiTestInfo");
  if (aiTest.status === "ok") description = <span className="ai-test-ok">{t("aiTestOk", { ms: aiTest.ms })}</span>;
  else if (aiTest.status === "error") description = <span className="ai-test-failed">{t("checkError")}</span>;
  return (
    <>
      <SettingsRow label={t("aiTestConnection")} description={description} fullDescription>
        {testing ? (
          <button type="button" className="btn settings-small-button settings-ghost-button" onClick={cancelAiTest}>
            {t("cancel")}
          </button>
        ) : null}
        <button type="button" className="btn btn-outline settings-small-button ai-run-check" disabled={testing} onClick={testAi}>
          {testing ? <Spinner size={12} /> : null}
          {t("runLlmCheck")}
        </button>
      </SettingsRow>
      {aiTest.status === "error" ? (
        <div className="ai-error-block">
          <pre className="ai-test-error">{aiTest.error}</pre>
          <button type="button" className="icon-button ai-copy-button" aria-label={t("copy")} onClick={copyAiError}>
            {aiErrorCopied ? <CheckIcon size={14} /> : <CopyIcon size={14} />}
          </button>
        </div>
      ) : null}
    </>
  );
}

function ConnectionGroup() {
  const t = useT();
  const { ai, setAi } = usePreferences();
  const { error: keyStoreError } = useApiKeys();
  const bases = useDeploymentBases();
  const { connection } = ai;
  const edit = (patch: Parameters<typeof withConnection>[1]) => setAi((now) => withConnection(now, patch));
  const modelInput = <RowInput value={connection.model} placeholder={defaultModel(connection.platform)} onChange={(model) => edit({ model })} />;
  const keyError = keyStoreError ? <div className="ai-key-store-error" role="alert">{keyStoreError}</div> : null;
  return (
    <SettingsGroup title={t("connection")}>
      <SettingsRow label={t("llmPlatform")}>
        <PlatformSelect value={connection.platform} onChange={(platform) => setAi((now) => choosePlatform(now, platform))} />
      </SettingsRow>
      {connection.platform === "claude" ? (
        <>
          <SettingsRow label={<LabelWithLink text={t("llmApiKey")} address={PROVIDER_PAGES.claudeKeys} />} description={t("infoLlmApiKey")} fullDescription>
            <KeyInput field="claudeApiKey" placeholder={t("pasteApiKey")} />
          </SettingsRow>
          {keyError}
          <SettingsRow label={<LabelWithLink text={t("llmModel")} address={PROVIDER_PAGES.claudeModels} />}>{modelInput}</SettingsRow>
        </>
      ) : null}
      {connection.platform === "ollama" ? (
        <>
          <SettingsRow label={t("ollamaBaseUrl")}>
            <RowInput value={connection.ollamaBaseUrl} placeholder={LOCAL_OLLAMA_BASE} onChange={(ollamaBaseUrl) => edit({ ollamaBaseUrl })} />
          </SettingsRow>
          <SettingsRow label={<LabelWithLink text={t("llmModel")} address={ollamaModelPage(connection.model)} />}>{modelInput}</SettingsRow>
        </>
      ) : null}
      {connection.platform === "openai" ? (
        <>
          <SettingsRow label={t("baseUrl")}>
            <RowInput value={connection.openaiBaseUrl} placeholder={bases.openaiBase ?? ""} onChange={(openaiBaseUrl) => edit({ openaiBaseUrl })} />
          </SettingsRow>
          <SettingsRow label={t("apiKey")}>
            <KeyInput field="openaiApiKey" placeholder={t("optionalLocalServerKey")} />
          </SettingsRow>
          {keyError}
          <SettingsRow label={t("llmModel")}>{modelInput}</SettingsRow>
        </>
      ) : null}
      <SettingsRow label={t("contextSize")} description={t("infoContextSize")} fullDescription>
        <NumberStepper
          value={connection.contextTokens}
          onChange={(contextTokens) => edit({ contextTokens })}
          min={CONTEXT_TOKENS_MIN}
          max={CONTEXT_TOKENS_MAX}
          step={CONTEXT_TOKENS_STEP}
          label={t("contextSize")}
        />
      </SettingsRow>
      <div className="ai-note-row">
        <SettingsNote>
          <em>{t("contextSizeRuleOfThumb")}</em>
        </SettingsNote>
      </div>
      <TestConnectionRows />
    </SettingsGroup>
  );
}

function UsageGroup() {
  const t = useT();
  const { ai } = usePreferences();
  if (ai.connection.platform !== "claude") return null;
  return (
    <SettingsGroup title={t("settingsUsageAndBilling")}>
      <SettingsActionRow label={t("setMonthlySpendLimit")} icon={LinkIcon} onAct={() => openExternal(PROVIDER_PAGES.claudeSpendLimit)} />
      <SettingsActionRow label={t("llmCurrentCost")} icon={LinkIcon} onAct={() => openExternal(PROVIDER_PAGES.claudeCost)} />
    </SettingsGroup>
  );
}

const LinkIcon = icon(
  <>
    <path d="M10 13a5 5 0 0 0 7.07 0l3-3a5 5 0 0 0-7.07-7.07l-1.5 1.5" />
    <path d="M14 11a5 5 0 0 0-7.07 0l-3 3a5 5 0 0 0 7.07 7.07l1.5-1.5" />
  </>,
);

export function AiSettingsSection() {
  return (
    <>
      <TasksGroup />
      <ConnectionGroup />
      <UsageGroup />
    </>
  );
}
