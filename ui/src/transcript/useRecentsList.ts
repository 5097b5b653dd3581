// The recents: the listing of the projects folder, loaded when the sidebar's content appears (it
// exists only while the sidebar is expanded) and again whenever the folder setting changes, a
// "zuvo:transcripts-changed" event arrives or the sidebar itself renamed or deleted a project.
// Only the newest load's answer is kept.
import { useCallback, useEffect, useRef, useState } from "react";
import { TRANSCRIPTS_CHANGED_EVENT, type ProjectEntry, type ProjectStore } from "../projects/projectStore";

export interface RecentsListState {
  entries: ProjectEntry[];
  reload(): void;
}

export function useRecentsList(
  projects: Pick<ProjectStore, "listProjects">,
  projectsPath: string | null,
): RecentsListState {
  const [entries, setEntries] = useState<ProjectEntry[]>([]);
  const latest = useRef(0);

  const reload = useCallback(() => {
    const load = ++latest.current;
    void projects.listProjects(projectsPath).then(
      (listed) => {
        if (load === latest.current) setEntries(listed);
      },
      // The store answers [] on failure; a rejection can only come from a replaced store.
      () => {
        if (load === latest.current) setEntries([]);
      },
    );
  }, [projects, projectsPath]);

  useEffect(() => {
    reload();
    window.addEventListener(TRANSCRIPTS_CHANGED_EVENT, reload);
    return () => window.removeEventListener(TRANSCRIPTS_CHANGED_EVENT, reload);
  }, [reload]);

  return { entries, reload };
}
