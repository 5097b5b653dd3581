// The language-model features of the transcript page (`useSummaries`): summaries, the hearing
// analysis, questions and participant identification of the queue's jobs, their running state,
// and the automatic summary of newly finished transcriptions. One engine per main window, over
// the session's queue; the client is rebuilt whenever the connection settings change.
import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { showToast } from "../components/toasts";
import { t, useLocale } from "../i18n";
import { useSession } from "../queue/SessionProvider";
import { usePreferences } from "../settings/preferences";
import { errorText } from "../shell/errors";
import type { AiConnection } from "../settings/aiSettings";
import { appLanguageName } from "./prompt";
import { createLlmProvider, shellProviderContext, type LlmProvider } from "./providers";
import { connectionWithKeys, useKnownApiKeys } from "./settings/keyStore";
import { createSummariesEngine, type SummariesEngine, type SummariesState } from "./summariesEngine";

/** The operations of the engine that the page calls. */
type SummariesOperations = Pick<
  SummariesEngine,
  | "summarize"
  | "analyze"
  | "setQuestion"
  | "ask"
  | "removeThreadEntry"
  | "clearShowSummary"
  | "clearShowAnalysis"
  | "identifyParticipants"
  | "applySuggestedSpeakers"
  | "dismissSuggestedSpeakers"
  | "cancel"
>;

export interface SummariesValue extends SummariesState, SummariesOperations {
  /** The summary task's switch: every language-model feature of the page is offered only while on. */
  enabled: boolean;
}

/** Builds the client of a connection. */
export type ProviderFactory = (connection: AiConnection) => Promise<LlmProvider>;

/**
 * The application's client: the connection with its keys from the credential store, the shell's
 * HTTP client and the deployment's base addresses.
 */
export const shellProviderFactory: ProviderFactory = async (connection) =>
  createLlmProvider(await connectionWithKeys(connection), await shellProviderContext());

const SummariesContext = createContext<SummariesValue | null>(null);

export function useSummaries(): SummariesValue {
  const value = useContext(SummariesContext);
  if (!value) throw new Error("useSummaries must be used inside <SummariesProvider>");
  return value;
}

export function SummariesProvider({ children, providerFactory = shellProviderFactory }: { children: ReactNode; providerFactory?: ProviderFactory }) {
  const { queue } = useSession();
  const { ai: settings } = usePreferences();
  const locale = useLocale();

  // One client per connection record (its keys included), built when first needed; a build that
  // failed is not kept, so the next request tries again.
  const { keys } = useKnownApiKeys();
  const connectionKey = JSON.stringify([settings.connection, keys]);
  const provider = useMemo(() => {
    let built: Promise<LlmProvider> | null = null;
    return () => {
      if (built) return built;
      const building = providerFactory(settings.connection);
      built = building;
      building.catch(() => {
        if (built === building) built = null;
      });
      return building;
    };
  }, [connectionKey, providerFactory]);

  const current = useRef({ settings, provider, locale });
  current.current = { settings, provider, locale };

  const [engine] = useState(() =>
    createSummariesEngine({
      queue,
      settings: () => current.current.settings,
      provider: () => current.current.provider(),
      languageName: () => appLanguageName(current.current.locale),
      speakerLabel: () => t("speakerPrefix", undefined, current.current.locale),
      message: (key) => t(key, undefined, current.current.locale),
      notify: (kind, key, description) =>
        void showToast({ kind, title: t(key, undefined, current.current.locale), description }),
      log: (message, error) => console.error(message, errorText(error)),
    }),
  );
  useEffect(() => engine.watchQueue(), [engine]);

  const state = useSyncExternalStore(engine.subscribe, engine.state);
  const enabled = settings.tasks.summary.enabled;
  const value = useMemo<SummariesValue>(
    () => ({
      ...state,
      enabled,
      summarize: engine.summarize,
      analyze: engine.analyze,
      setQuestion: engine.setQuestion,
      ask: engine.ask,
      removeThreadEntry: engine.removeThreadEntry,
      clearShowSummary: engine.clearShowSummary,
      clearShowAnalysis: engine.clearShowAnalysis,
      identifyParticipants: engine.identifyParticipants,
      applySuggestedSpeakers: engine.applySuggestedSpeakers,
      dismissSuggestedSpeakers: engine.dismissSuggestedSpeakers,
      cancel: engine.cancel,
    }),
    [engine, enabled, state],
  );
  return <SummariesContext.Provider value={value}>{children}</SummariesContext.Provider>;
}

