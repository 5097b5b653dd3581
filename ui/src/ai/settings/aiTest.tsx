// The connection test of the AI settings: its state lives as long as the settings dialog is open
// (a result stays while the user moves between sections) and any change of the connection clears
// it. A running test can be cancelled.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { testConnection, type ConnectionTestResult } from "../providers";
import { errorText } from "../../shell/errors";
import { usePreferences } from "../../settings/preferences";
import { writeClipboardText } from "../../shell/frameServices";
import { connectionIdentity } from "./aiSectionRules";
import { connectionWithKeys, useApiKeys } from "./keyStore";
import { withApiKeys } from "./apiKeys";

export type AiTestState = { status: "idle" } | { status: "testing" } | { status: "ok"; ms: number } | { status: "error"; error: string };

export const COPIED_MS = 2000;

export interface AiTestValue {
  aiTest: AiTestState;
  testAi(): void;
  cancelAiTest(): void;
  copyAiError(): void;
  aiErrorCopied: boolean;
}

const idle: AiTestState = { status: "idle" };

const AiTestContext = createContext<AiTestValue>({
  aiTest: idle,
  testAi: () => {},
  cancelAiTest: () => {},
  copyAiError: () => {},
  aiErrorCopied: false,
});

export function useAiTest(): AiTestValue {
  return useContext(AiTestContext);
}

export function AiTestProvider({ children }: { children: ReactNode }) {
  const { ai } = usePreferences();
  const { keys } = useApiKeys();
  const [aiTest, setAiTest] = useState<AiTestState>(idle);
  const [aiErrorCopied, setAiErrorCopied] = useState(false);
  const running = useRef<AbortController | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const stopRunning = useCallback(() => {
    running.current?.abort();
    running.current = null;
  }, []);

  // Any change of the connection (a key included) clears the result and stops a running test.
  const identity = connectionIdentity(withApiKeys(ai.connection, keys));
  const seen = useRef(identity);
  useEffect(() => {
    if (seen.current === identity) return;
    seen.current = identity;
    stopRunning();
    setAiTest(idle);
  }, [identity, stopRunning]);

  useEffect(
    () => () => {
      stopRunning();
      clearTimeout(copiedTimer.current);
    },
    [stopRunning],
  );

  const testAi = useCallback(() => {
    stopRunning();
    const controller = new AbortController();
    running.current = controller;
    setAiTest({ status: "testing" });
    void (async () => {
      // A client that cannot be built (no keys, no deployment base) fails the test like a request.
      const result = await connectionWithKeys(ai.connection).then(
        (connection) => (controller.signal.aborted ? null : testConnection(connection, undefined, { signal: controller.signal })),
        (error: unknown): ConnectionTestResult => ({ ok: false, error: errorText(error) }),
      );
      if (result === null || controller.signal.aborted) return;
      running.current = null;
      if (result.ok) {
        setAiTest({ status: "ok", ms: result.ms });
      } else {
        console.error("AI connection test failed:", result.error);
        setAiTest({ status: "error", error: result.error });
      }
    })();
  }, [ai.connection, stopRunning]);

  const cancelAiTest = useCallback(() => {
    if (!running.current) return;
    stopRunning();
    setAiTest(idle);
  }, [stopRunning]);

  const copyAiError = useCallback(() => {
    if (aiTest.status !== "error") return;
    void writeClipboardText(aiTest.error).then(
      () => {
        clearTimeout(copiedTimer.current);
        setAiErrorCopied(true);
        copiedTimer.current = setTimeout(() => setAiErrorCopied(false), COPIED_MS);
      },
      (error) => console.error("could not copy the error text:", error),
    );
  }, [aiTest]);

  const value = useMemo(
    () => ({ aiTest, testAi, cancelAiTest, copyAiError, aiErrorCopied }),
    [aiTest, testAi, cancelAiTest, copyAiError, aiErrorCopied],
  );
  return <AiTestContext.Provider value={value}>{children}</AiTestContext.Provider>;
}
