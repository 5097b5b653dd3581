// Consent before audio leaves the machine: the provider holds the one pending request and renders
// the dialog that answers it. Any way out of the dialog other than "Send and transcribe" refuses.
import * as Switch from "@radix-ui/react-switch";
import { createContext, useContext, useId, useState, useSyncExternalStore, type ReactNode } from "react";
import { ModalDialog } from "../components/ModalDialog";
import { icon } from "../components/icons";
import { useT } from "../i18n";
import { readSetting, useTypedSetting, writeSetting } from "../settings/typedSetting";
import { createConsentRequests } from "./consentRequests";
import "../components/switch.css";
import "./consent.css";

export const CONSENT_REMEMBERED_KEY = "cloud.consentRemembered";

export interface CloudConsent {
  /** Answers true when the audio of `count` files may be sent. */
  request(count: number): Promise<boolean>;
  remembered: boolean;
  setRemembered(value: boolean): void;
}

const CloudConsentContext = createContext<CloudConsent | null>(null);

export function useCloudConsent(): CloudConsent {
  const consent = useContext(CloudConsentContext);
  if (!consent) throw new Error("useCloudConsent must be used within CloudConsentProvider");
  return consent;
}

const CloudUploadIcon = icon(
  <>
    <path d="M4 14.9A7 7 0 1 1 15.7 8h1.8a4.5 4.5 0 0 1 2.5 8.2" />
    <path d="M12 12v9" />
    <path d="m16 16-4-4-4 4" />
  </>,
);

/** The consent request of the enclosing provider, or null outside one (the session then refuses). */
export function useConsentRequestIfProvided(): CloudConsent["request"] | null {
  return useContext(CloudConsentContext)?.request ?? null;
}

export function CloudConsentProvider({ children }: { children: ReactNode }) {
  const [remembered, setRemembered] = useTypedSetting(CONSENT_REMEMBERED_KEY);
  const [requests] = useState(() =>
    createConsentRequests({
      remembered: () => readSetting(CONSENT_REMEMBERED_KEY),
      setRemembered: (value) => writeSetting(CONSENT_REMEMBERED_KEY, value),
    }),
  );
  const pending = useSyncExternalStore(requests.subscribe, requests.pending, requests.pending);
  const consent: CloudConsent = { request: requests.request, remembered, setRemembered };
  return (
    <CloudConsentContext.Provider value={consent}>
      {children}
      {/* Keyed by the request, so every new request opens with the switch off. */}
      <ConsentDialog key={pending ? `request-${pending.id}` : "closed"} files={pending?.files ?? null} onAnswer={requests.answer} />
    </CloudConsentContext.Provider>
  );
}

function ConsentDialog({ files, onAnswer }: { files: number | null; onAnswer(accepted: boolean, remember: boolean): void }) {
  const t = useT();
  const [remember, setRemember] = useState(false);
  const switchId = useId();
  const count = files ?? 0;
  return (
    <ModalDialog
      open={files !== null}
      onOpenChange={(open) => {
        if (!open) onAnswer(false, false);
      }}
      className="consent-panel"
      title={
        <span className="consent-title">
          <CloudUploadIcon size={20} aria-hidden="true" className="consent-title-icon" />
          {count > 1 ? t("cloudConsentTitleMany", { count }) : t("cloudConsentTitle")}
        </span>
      }
      description={t("cloudConsentBody")}
    >
      <p className="consent-reminder">{t("cloudConsentReminder")}</p>
      <div className="consent-remember">
        <label htmlFor={switchId}>{t("cloudConsentRemember")}</label>
        <Switch.Root id={switchId} className="toggle-switch" checked={remember} onCheckedChange={setRemember}>
          <Switch.Thumb className="toggle-switch-thumb" />
        </Switch.Root>
      </div>
      <div className="modal-footer">
        <button type="button" className="btn btn-outline" onClick={() => onAnswer(false, false)}>
          {t("cloudConsentCancel")}
        </button>
        <button type="button" className="btn btn-primary" onClick={() => onAnswer(true, remember)}>
          {t("cloudConsentAccept")}
        </button>
      </div>
    </ModalDialog>
  );
}
