// Says, where the user works on a project, that it or some of its changes are not on the disk yet:
// the disk refused them and the project's writer tries again until they are written. A live region, so
// a screen reader hears the notice come.
import { useSyncExternalStore } from "react";
import { AlertIcon } from "../components/pageIcons";
import { useT } from "../i18n";
import { projectWriters, type ProjectWriters } from "../projects/projectWriters";

export interface UnsavedChangesNoticeProps {
  /** The writer's key of the project shown. */
  projectKey: string;
  writers?: Pick<ProjectWriters, "subscribe" | "isUnwritten">;
}

export function UnsavedChangesNotice({ projectKey, writers = projectWriters }: UnsavedChangesNoticeProps) {
  const t = useT();
  const unwritten = useSyncExternalStore(writers.subscribe, () => writers.isUnwritten(projectKey));
  return (
    <div role="status" className="unsaved-changes-slot">
      {unwritten && (
        <p className="unsaved-changes">
          <AlertIcon size={18} className="unsaved-changes-icon" />
          <span>
            <strong>{t("unsavedChanges")}.</strong> {t("unsavedChangesInfo")}
          </span>
        </p>
      )}
    </div>
  );
}
