// Section "Advanced": troubleshooting (logs, temporary files) and the reset of the application.
import { useT } from "../../i18n";
import { getLogs, writeClipboardText } from "../../shell/frameServices";
import { askQuestion, showLogPath, showTempPath } from "../../shell/settingsServices";
import { logBlock } from "../errors/diagnostics";
import { factoryReset } from "../errors/factoryReset";
import { usePreferences } from "../../settings";
import { CopyIcon, FolderIcon, ResetIcon } from "../../components/settings/icons";
import { SettingsActionRow, SettingsGroup, SettingsRow, SettingsSwitch } from "../../components/settings/rows";

async function copyLogs() {
  try {
    await writeClipboardText(logBlock(await getLogs()));
  } catch (error) {
    console.error("failed to copy the logs:", error);
  }
}

function reveal(show: () => Promise<unknown>) {
  void show().catch((error) => console.error("failed to open the folder:", error));
}

export function AdvancedSection() {
  const t = useT();
  const { shouldCheckYtDlpVersion, setShouldCheckYtDlpVersion } = usePreferences();
  const reset = async () => {
    let confirmed = false;
    try {
      confirmed = await askQuestion(t("resetAskDialog"), { kind: "info" });
    } catch (error) {
      console.error("failed to ask about the reset:", error);
    }
    if (confirmed) await factoryReset();
  };
  return (
    <>
      <SettingsGroup>
        <SettingsRow label={t("checkYtdlpUpdates")} description={t("ytdlpOptionsInfo")}>
          <SettingsSwitch checked={shouldCheckYtDlpVersion} onCheckedChange={setShouldCheckYtDlpVersion} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title={t("settingsTroubleshooting")}>
        <SettingsActionRow label={t("copyLogs")} icon={CopyIcon} onAct={() => void copyLogs()} />
        <SettingsActionRow label={t("logsFolder")} icon={FolderIcon} onAct={() => reveal(showLogPath)} />
        <SettingsActionRow label={t("tempFolder")} icon={FolderIcon} onAct={() => reveal(showTempPath)} />
      </SettingsGroup>
      <SettingsGroup>
        <SettingsActionRow label={t("resetApp")} icon={ResetIcon} destructive actOn="click" onAct={() => void reset()} />
      </SettingsGroup>
    </>
  );
}
