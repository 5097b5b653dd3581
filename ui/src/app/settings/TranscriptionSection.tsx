// Section "Transcription": what happens when a transcription finishes, and the projects folder.
import { useCallback, useEffect, useRef, useState } from "react";
import { useT } from "../../i18n";
import { showToast } from "../../components/toasts";
import { usePreferences } from "../../settings";
import { errorText } from "../../shell/errors";
import { askQuestion, pickFolder } from "../../shell/settingsServices";
import { useSettingsDialog } from "../../components/settings/dialogContext";
import { TrashIcon } from "../../components/settings/icons";
import { actOnPress } from "../../components/settings/press";
import { AutoExportRow } from "./AutoExportPage";
import { TranscriptionLanguageSelect } from "../../queue/TranscriptionLanguagePicker";
import { notifyTranscriptsChanged, projectStore, TRANSCRIPTS_CHANGED_EVENT } from "../../projects/projectStore";
import { deleteOnWriter, projectWriters } from "../../projects/projectWriters";
import { projectsFolderInEffect } from "./projectsFolder";
import { SettingsActionRow, SettingsGroup, SettingsRow, SettingsSwitch } from "../../components/settings/rows";

export { TRANSCRIPTS_CHANGED_EVENT };

function ProjectsFolderRow({ folder }: { folder: string }) {
  const t = useT();
  const { projectsPath, setProjectsPath } = usePreferences();
  const change = async () => {
    try {
      const chosen = await pickFolder(folder || undefined);
      if (chosen) setProjectsPath(chosen);
    } catch (error) {
      console.error("failed to pick the projects folder:", error);
    }
  };
  return (
    <SettingsRow label={folder} labelTitle={folder} labelClassName="settings-path">
      {projectsPath !== null ? (
        <button type="button" className="btn settings-small-button settings-ghost-button" {...actOnPress(() => setProjectsPath(null))}>
          {t("resetToDefault")}
        </button>
      ) : null}
      <button type="button" className="btn btn-outline settings-small-button" {...actOnPress(() => void change())}>
        {t("changeProjectsFolder")}
      </button>
    </SettingsRow>
  );
}

/** The number of projects in the folder, read at mount, when the folder changes and on every change event. */
function useProjectCount(folder: string | null): [number | null, () => Promise<void>] {
  const [count, setCount] = useState<number | null>(null);
  const latest = useRef(0);
  const recount = useCallback(async () => {
    const ticket = ++latest.current;
    if (folder === null) {
      setCount(null);
      return;
    }
    const projects = await projectStore.listProjects(folder);
    if (ticket === latest.current) setCount(projects.length);
  }, [folder]);
  useEffect(() => {
    void recount();
    const onChange = () => void recount();
    window.addEventListener(TRANSCRIPTS_CHANGED_EVENT, onChange);
    return () => {
      latest.current += 1;
      window.removeEventListener(TRANSCRIPTS_CHANGED_EVENT, onChange);
    };
  }, [recount]);
  return [count, recount];
}

function DeleteAllProjectsRow({ folder }: { folder: string | null }) {
  const t = useT();
  const [count, recount] = useProjectCount(folder);
  const [deleting, setDeleting] = useState(false);

  const run = async () => {
    if (folder === null || !count) return;
    let confirmed = false;
    try {
      confirmed = await askQuestion(t("deleteAllProjectsBody", { count }), { title: t("deleteAllProjects"), kind: "warning" });
    } catch (error) {
      console.error("failed to ask about deleting all projects:", error);
    }
    if (!confirmed) return;
    setDeleting(true);
    try {
      // Through each project's writer, which keeps nothing more of a deleted project.
      const { deleted, failed } = await projectStore.deleteAllProjects(folder, (path, remove) =>
        deleteOnWriter(projectWriters, projectWriters.keyFor(path), remove),
      );
      notifyTranscriptsChanged();
      await recount();
      showToast({ kind: "success", title: t("deleteAllProjectsDone", { count: deleted }) });
      if (failed > 0) showToast({ kind: "error", title: t("deleteAllProjectsFailed", { count: failed }) });
    } catch (error) {
      console.error("failed to delete all projects:", error);
      showToast({ kind: "error", title: t("deleteAllProjectsError"), description: errorText(error) });
      // Some may be gone already: the lists and the count follow what is left.
      notifyTranscriptsChanged();
    } finally {
      setDeleting(false);
    }
  };

  return (
    <SettingsActionRow
      label={t("deleteAllProjects")}
      description={count ? t("deleteAllProjectsInfo", { count }) : t("noProjectsYet")}
      icon={TrashIcon}
      destructive
      actOn="click"
      disabled={!count || deleting}
      onAct={() => void run()}
    />
  );
}

export function TranscriptionSection() {
  const t = useT();
  const { soundOnFinish, setSoundOnFinish, focusOnFinish, setFocusOnFinish, projectsPath } = usePreferences();
  const { defaultProjectsFolder } = useSettingsDialog();
  const shownFolder = projectsFolderInEffect(projectsPath, defaultProjectsFolder ?? "");
  // Until the default folder is known there is nothing to count (unless a folder is set).
  const countedFolder = projectsPath !== null || defaultProjectsFolder !== null ? shownFolder : null;
  return (
    <>
      <SettingsGroup>
        <SettingsRow label={t("language")}>
          <TranscriptionLanguageSelect className="settings-picker settings-picker-wide" />
        </SettingsRow>
        <AutoExportRow />
        <SettingsRow label={t("playSoundOnFinish")}>
          <SettingsSwitch checked={soundOnFinish} onCheckedChange={setSoundOnFinish} />
        </SettingsRow>
        <SettingsRow label={t("focusWindowOnFinish")}>
          <SettingsSwitch checked={focusOnFinish} onCheckedChange={setFocusOnFinish} />
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title={t("projectsFolder")}>
        <ProjectsFolderRow folder={shownFolder} />
        <DeleteAllProjectsRow folder={countedFolder} />
      </SettingsGroup>
    </>
  );
}
