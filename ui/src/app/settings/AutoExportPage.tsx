// The auto-export sub-page of the settings dialog (formats, destination, options) and the row of
// the transcription section that switches the automatic export and opens the page.
import { useId } from "react";
import { autoExportChips, autoExportSummaryLine, besideExample, toggleFormat } from "../../export/autoExportSettings";
import { useT } from "../../i18n";
import { usePreferences } from "../../settings";
import type { AutoExportDestination } from "../../settings/settingsKeys";
import { pickFolder } from "../../shell/settingsServices";
import { useSettingsDialog } from "../../components/settings/dialogContext";
import { SettingsGroup, SettingsRow, SettingsSwitch } from "../../components/settings/rows";
import "./autoExport.css";

/** The transcription section's row: the switch, a summary of the settings and "Change…". */
export function AutoExportRow() {
  const t = useT();
  const { autoExport, setAutoExport } = usePreferences();
  const { openSubPage } = useSettingsDialog();
  return (
    <SettingsRow label={t("autoExport")} description={autoExport.enabled ? autoExportSummaryLine(autoExport, t) : t("autoExportInfo")}>
      <button type="button" className="btn btn-outline settings-small-button" onClick={() => openSubPage("auto-export")}>
        {t("autoExportChange")}
      </button>
      <SettingsSwitch checked={autoExport.enabled} onCheckedChange={(enabled) => setAutoExport((current) => ({ ...current, enabled }))} />
    </SettingsRow>
  );
}

function FormatChips() {
  const t = useT();
  const { autoExport, setAutoExport } = usePreferences();
  return (
    <div className="auto-export-chips" role="group" aria-label={t("autoExportFormats")}>
      {autoExportChips.map(({ id, badge }) => {
        const chosen = autoExport.formats.includes(id);
        return (
          <button
            key={id}
            type="button"
            className="auto-export-chip"
            aria-pressed={chosen}
            onClick={() => setAutoExport((current) => ({ ...current, formats: toggleFormat(current.formats, id) }))}
          >
            {badge}
          </button>
        );
      })}
    </div>
  );
}

function DestinationChoice({
  value,
  label,
  detail,
  children,
}: {
  value: AutoExportDestination;
  label: string;
  detail: string;
  children?: React.ReactNode;
}) {
  const { autoExport, setAutoExport } = usePreferences();
  const id = useId();
  return (
    <div className="auto-export-destination">
      <input
        id={id}
        type="radio"
        name="auto-export-destination"
        className="auto-export-radio"
        checked={autoExport.destination === value}
        onChange={() => setAutoExport((current) => ({ ...current, destination: value }))}
        aria-describedby={`${id}-detail`}
      />
      <div className="auto-export-destination-text">
        <div className="auto-export-destination-head">
          <label htmlFor={id} className="settings-row-label">
            {label}
          </label>
          {children}
        </div>
        <div id={`${id}-detail`} className="settings-row-description auto-export-detail" title={detail}>
          {detail}
        </div>
      </div>
    </div>
  );
}

function Destinations() {
  const t = useT();
  const { autoExport, setAutoExport } = usePreferences();
  const choose = async () => {
    try {
      const folder = await pickFolder(autoExport.folder ?? undefined);
      if (folder) setAutoExport((current) => ({ ...current, destination: "folder", folder }));
    } catch (error) {
      console.error("failed to pick the export folder:", error);
    }
  };
  return (
    <div className="auto-export-destinations" role="radiogroup" aria-label={t("autoExportWhere")}>
      <DestinationChoice value="beside" label={t("autoExportBeside")} detail={besideExample(autoExport.formats, t)} />
      <DestinationChoice value="projects" label={t("autoExportProjects")} detail={t("autoExportProjectsInfo")} />
      <DestinationChoice value="folder" label={t("autoExportFolder")} detail={autoExport.folder ?? t("autoExportNoFolderYet")}>
        <button type="button" className="auto-export-link" onClick={() => void choose()}>
          {t("autoExportChooseFolder")}
        </button>
      </DestinationChoice>
    </div>
  );
}

export function AutoExportPage() {
  const t = useT();
  const { autoExport, setAutoExport, exportOptions, setExportOptions } = usePreferences();
  return (
    <>
      <SettingsGroup>
        <SettingsRow label={t("autoExport")}>
          <SettingsSwitch checked={autoExport.enabled} onCheckedChange={(enabled) => setAutoExport((current) => ({ ...current, enabled }))} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title={t("autoExportFormats")}>
        <FormatChips />
      </SettingsGroup>
      <SettingsGroup title={t("autoExportWhere")}>
        <Destinations />
      </SettingsGroup>
      <SettingsGroup title={t("exportOptions")}>
        <SettingsRow label={t("autoExportReplace")} description={t("autoExportReplaceInfo")} fullDescription>
          <SettingsSwitch checked={autoExport.replace} onCheckedChange={(replace) => setAutoExport((current) => ({ ...current, replace }))} />
        </SettingsRow>
        <SettingsRow label={t("showTimestamps")}>
          <SettingsSwitch
            checked={exportOptions.showTimestamps}
            onCheckedChange={(showTimestamps) => setExportOptions((current) => ({ ...current, showTimestamps }))}
          />
        </SettingsRow>
        <SettingsRow label={t("showSpeakers")}>
          <SettingsSwitch
            checked={exportOptions.showSpeakers}
            onCheckedChange={(showSpeakers) => setExportOptions((current) => ({ ...current, showSpeakers }))}
          />
        </SettingsRow>
      </SettingsGroup>
    </>
  );
}
