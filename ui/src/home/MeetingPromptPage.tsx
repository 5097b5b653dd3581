// The page of the meeting prompt window: names the meeting the backend detected, lets the user
// choose what to record, and either dismisses the prompt or asks the main window to record.
// The backend creates the window once and then only shows and hides it, so this page (and the
// options chosen in it) lives for the whole run of the application.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { getLocale, isLocale, setLocale, textDirection, useLocale, useT } from "../i18n";
import { readSetting } from "../settings/typedSetting";
import { meetingPromptBridge, type MeetingPromptBridge, type MeetingSource, type RecordingOptions } from "../shell/meetingPrompt";
import { AUTO_DISMISS_MS, initialRecordingOptions, promptSource, recordingStarted, serviceName, toggleOption } from "./meetingPrompt";
import { AppBadge, CheckIcon, MicrophoneIcon, ServiceLogo, SpeakerIcon } from "./meetingPromptArt";
import "../components/theme.css";
import "./meetingPrompt.css";

/** One prompt as received; a new record for every state the backend sends, even the same source. */
interface Prompt {
  source: MeetingSource;
}

function toPrompt(payload: unknown): Prompt | null {
  const source = promptSource(payload);
  return source === null ? null : { source };
}

const WINDOW_CLASS = "meeting-prompt-window";

/** Title, direction, theme class and window theme of the prompt's document, while mounted. */
function usePromptDocument(locale: string, theme: "light" | "dark", title: string, bridge: MeetingPromptBridge): void {
  useLayoutEffect(() => {
    const root = document.documentElement;
    const body = document.body;
    const previousTitle = document.title;
    const previousDir = body.getAttribute("dir");
    document.title = title;
    body.setAttribute("dir", textDirection(locale));
    root.classList.add(WINDOW_CLASS);
    root.classList.toggle("dark", theme === "dark");
    void bridge.setTheme(theme).catch(() => {
      // the window keeps its own frame colours
    });
    return () => {
      document.title = previousTitle;
      if (previousDir === null) body.removeAttribute("dir");
      else body.setAttribute("dir", previousDir);
      root.classList.remove(WINDOW_CLASS, "dark");
    };
  }, [locale, theme, title, bridge]);
}

export function MeetingPromptPage({ bridge = meetingPromptBridge }: { bridge?: MeetingPromptBridge }) {
  const locale = useLocale();
  const t = useT();
  // Read from the loaded settings at every render; the page does not follow changes as they happen.
  const storedLanguage = readSetting("general.displayLanguage");
  const theme = readSetting("general.theme") === "dark" ? "dark" : "light";

  const [prompt, setPrompt] = useState<Prompt | null>(null);
  const [options, setOptions] = useState<RecordingOptions>(initialRecordingOptions);
  const [busy, setBusy] = useState(false);
  // Guards against a second action before the re-render that disables the controls.
  const busyRef = useRef(false);
  const promptRef = useRef<Prompt | null>(null);
  promptRef.current = prompt;

  const setBusyBoth = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusy(value);
  }, []);

  usePromptDocument(locale, theme, t("appTitle"), bridge);

  useEffect(() => {
    if (isLocale(storedLanguage) && storedLanguage !== getLocale()) setLocale(storedLanguage, { reload: false });
  }, [storedLanguage]);

  // The backend's state and the main window's answer; then the current state and the ready call.
  useEffect(() => {
    let mounted = true;
    const stopState = bridge.onState((payload) => setPrompt(toPrompt(payload)));
    const stopResult = bridge.onRecordingResult((payload) => {
      setBusyBoth(false);
      if (recordingStarted(payload)) setPrompt(null);
    });
    void (async () => {
      try {
        const answer = await bridge.getState();
        if (mounted) setPrompt(toPrompt(answer));
      } catch (err) {
        console.error("Failed to initialize meeting prompt:", err);
      }
      try {
        await bridge.ready();
      } catch (err) {
        console.error("Failed to mark meeting prompt ready:", err);
      }
    })();
    return () => {
      mounted = false;
      stopState();
      stopResult();
    };
  }, [bridge, setBusyBoth]);

  // Every state with a source starts the auto-dismiss afresh; the next state or unmount cancels it.
  useEffect(() => {
    if (prompt === null) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      void bridge
        .dismiss()
        .catch((err: unknown) => console.error("Failed to auto-dismiss meeting prompt:", err))
        .finally(() => {
          if (cancelled) return;
          setPrompt(null);
          // A recording request that never got an answer ends with its prompt, so the next
          // prompt starts with its controls enabled.
          setBusyBoth(false);
        });
    }, AUTO_DISMISS_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [prompt, bridge, setBusyBoth]);

  const dismiss = useCallback(async () => {
    if (busyRef.current) return;
    setBusyBoth(true);
    try {
      await bridge.dismiss();
      setPrompt(null);
    } catch (err) {
      console.error("Failed to dismiss meeting prompt:", err);
    } finally {
      setBusyBoth(false);
    }
  }, [bridge, setBusyBoth]);

  const record = useCallback(async () => {
    if (busyRef.current) return;
    setBusyBoth(true);
    try {
      await bridge.startRecording(options);
    } catch (err) {
      console.error("Failed to start recording from meeting prompt:", err);
      setBusyBoth(false);
    }
    // Otherwise the main window's "meeting-prompt-recording-result" ends the request.
  }, [bridge, options, setBusyBoth]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || promptRef.current === null) return;
      event.preventDefault();
      void dismiss();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [dismiss]);

  if (prompt === null) return null;

  const toggle = (which: keyof RecordingOptions) => setOptions((current) => toggleOption(current, which));

  return (
    <div className="meeting-prompt">
      <section className="meeting-prompt-card" aria-labelledby="meeting-prompt-title">
        <div className="meeting-prompt-header">
          <span className="meeting-prompt-marks">
            <ServiceLogo source={prompt.source} />
            <span className="meeting-prompt-badge">
              <AppBadge />
            </span>
          </span>
          <div className="meeting-prompt-text">
            <h1 id="meeting-prompt-title" className="meeting-prompt-title">
              {t("meetingPromptTitle", { source: serviceName(prompt.source) })}
            </h1>
            <p className="meeting-prompt-description">{t("meetingPromptDescription")}</p>
          </div>
        </div>
        <div className="meeting-prompt-options" role="group" aria-label={t("recordingControls")}>
          <OptionToggle label={t("microphone")} icon={<MicrophoneIcon size={12} />} on={options.microphone} disabled={busy} onToggle={() => toggle("microphone")} />
          <OptionToggle label={t("systemAudioPermission")} icon={<SpeakerIcon size={12} />} on={options.systemAudio} disabled={busy} onToggle={() => toggle("systemAudio")} />
        </div>
        <div className="meeting-prompt-footer">
          <button type="button" className="meeting-prompt-button meeting-prompt-quiet" disabled={busy} onClick={() => void dismiss()}>
            {t("meetingPromptDismiss")}
          </button>
          <button type="button" className="meeting-prompt-button meeting-prompt-primary" disabled={busy} onClick={() => void record()}>
            {t("meetingPromptStart")}
          </button>
        </div>
      </section>
    </div>
  );
}

function OptionToggle(props: { label: string; icon: ReactNode; on: boolean; disabled: boolean; onToggle: () => void }) {
  return (
    <button type="button" className="meeting-prompt-option" aria-pressed={props.on} disabled={props.disabled} onClick={props.onToggle}>
      <span className="meeting-prompt-check" data-on={props.on} aria-hidden="true">
        {props.on ? <CheckIcon size={9} /> : null}
      </span>
      {props.icon}
      <span>{props.label}</span>
    </button>
  );
}
