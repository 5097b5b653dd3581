// Section "Privacy": cloud transcription, analytics, whether projects are saved, and the privacy policy.
import { useT } from "../../i18n";
import { CloudSettingsGroup } from "../../queue/CloudSettingsGroup";
import { usePreferences } from "../../settings";
import { openUrl } from "../../shell/frameServices";
import { useSettingsDialog } from "../../components/settings/dialogContext";
import { ExternalLinkIcon } from "../../components/settings/icons";
import { openableAddress } from "../../components/settings/productLinks";
import { SettingsActionRow, SettingsGroup, SettingsRow, SettingsSwitch } from "../../components/settings/rows";

export function PrivacySection() {
  const t = useT();
  const { analyticsEnabled, setAnalyticsEnabled, saveTranscripts, setSaveTranscripts } = usePreferences();
  const { links } = useSettingsDialog();
  const privacyPage = openableAddress(links.privacyPolicy);
  return (
    <>
      <CloudSettingsGroup />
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
