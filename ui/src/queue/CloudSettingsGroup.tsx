// The settings group "Cloud transcription" of the privacy section: whether to ask before audio is
// sent, and the record of audio sent (the backend's audit log, shown in the file manager).
import { FolderIcon } from "../components/settings/icons";
import { SettingsActionRow, SettingsGroup, SettingsRow, SettingsSwitch } from "../components/settings/rows";
import { showToast } from "../components/toasts";
import { useT } from "../i18n";
import { useTypedSetting } from "../settings/typedSetting";
import { errorText, invoke } from "../shell";
import { CONSENT_REMEMBERED_KEY } from "./CloudConsentProvider";

/** Opens the file manager on the audit log of audio sent to the cloud. */
export async function revealCloudAuditLog(): Promise<void> {
  try {
    const path = await invoke<string>("cloud_audit_path");
    await invoke("open_path", { path });
  } catch (error) {
    console.error("could not reveal the cloud audit log:", error);
    showToast({ kind: "error", title: errorText(error) });
  }
}

export function CloudSettingsGroup() {
  const t = useT();
  // The same setting the consent dialog stores when the user asks not to be asked again.
  const [remembered, setRemembered] = useTypedSetting(CONSENT_REMEMBERED_KEY);
  return (
    <SettingsGroup title={t("cloudSettingsTitle")} description={t("cloudSettingsDescription")}>
      <SettingsRow label={t("cloudSettingsAsk")} description={t("cloudSettingsAskInfo")}>
        <SettingsSwitch checked={!remembered} onCheckedChange={(ask) => setRemembered(!ask)} />
      </SettingsRow>
      <SettingsActionRow label={t("cloudSettingsAuditLog")} icon={FolderIcon} onAct={() => void revealCloudAuditLog()} />
    </SettingsGroup>
  );
}
