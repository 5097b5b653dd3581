// Section "Privacy": cloud transcription (the consent notice and the record of audio sent),
// analytics, whether projects are saved, and the privacy policy.
import { useT } from "../../i18n";
import { usePreferences, useSetting } from "../../settings";
import { errorText, invoke } from "../../shell";
import { openUrl } from "../../shell/frameServices";
import { showToast } from "../toasts";
import { useSettingsDialog } from "./dialogContext";
import { ExternalLinkIcon, FolderIcon } from "./icons";
import { openableAddress } from "./productLinks";
import { SettingsActionRow, SettingsGroup, SettingsRow, SettingsSwitch } from "./rows";

export function PrivacySection() {
  const t = useT();
  const { analyticsEnabled, setAnalyticsEnabled, saveTranscripts, setSaveTranscripts } = usePreferences();
  const { links } = useSettingsDialog();
  const privacyPage = openableAddress(links.privacyPolicy);
  return (
    <>
      <CloudTranscriptionGroup />
      <SettingsGroup>
        <SettingsRow label={t("analyticsEnabled")} description={analyticsEnabled ? undefined : t("analyticsDisabledWarning")}>
          <SettingsSwitch checked={analyticsEnabled} onCheckedChange={setAnalyticsEnabled} />
        </SettingsRow>
        <SettingsRow label={t("saveProjects")} description={t("saveProjectsInfo")}>
          <SettingsSwitch checked={saveTranscripts} onCheckedChange={setSaveTranscripts} />
        </SettingsRow>
        {privacyPage ? (
          <SettingsActionRow
            label={t("privacyPolicy")}
            icon={ExternalLinkIcon}
            onAct={() => void openUrl(privacyPage).catch((error) => console.error("failed to open a link:", error))}
          />
        ) : null}
      </SettingsGroup>
    </>
  );
}

/** Opens the file manager on the audit log of audio sent to the cloud. */
async function revealCloudAuditLog(): Promise<void> {
  try {
    const path = await invoke<string>("cloud_audit_path");
    await invoke("open_path", { path });
  } catch (error) {
    console.error("could not reveal the cloud audit log:", error);
    showToast({ kind: "error", title: errorText(error) });
  }
}

function CloudTranscriptionGroup() {
  const t = useT();
  // The same setting the consent dialog stores when the user asks not to be asked again.
  const [consentRemembered, setConsentRemembered] = useSetting<boolean>("cloud.consentRemembered", false);
  return (
    <SettingsGroup title={t("cloudSettingsTitle")} description={t("cloudSettingsDescription")}>
      <SettingsRow label={t("cloudSettingsAsk")} description={t("cloudSettingsAskInfo")}>
        <SettingsSwitch checked={!consentRemembered} onCheckedChange={(ask) => setConsentRemembered(!ask)} />
      </SettingsRow>
      <SettingsActionRow label={t("cloudSettingsAuditLog")} icon={FolderIcon} onAct={() => void revealCloudAuditLog()} />
    </SettingsGroup>
  );
}
