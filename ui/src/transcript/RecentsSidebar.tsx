// The recents sidebar: new transcription, the queue's jobs that are not saved yet, the saved
// transcripts of the projects folder (search, open, re-transcribe, rename, show, delete), the
// settings and the update entry at its foot, and the handle that resizes it.
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { useUpdater } from "../export/UpdaterContext";
import { LexoraLogo } from "../components/LexoraLogo";
import { openSettings } from "../components/settings/openSettings";
import { readSidebarWidth } from "./sidebarState";
import { useSidebarFlag } from "./useSidebarFlag";
import { textDirection, useLocale, useT } from "../i18n";
import { useSession, type SessionValue } from "../queue/SessionProvider";
import { useTypedSetting } from "../settings/typedSetting";
import { errorText } from "../shell/errors";
import type { ProjectEntry, ProjectProblem } from "../projects/projectStore";
import { deleteOnWriter } from "../projects/projectWriters";
import { InProgressList } from "./InProgressList";
import { RecentsList, type RecentActions } from "./RecentsList";
import {
  canOpenRecent,
  deleteQuestion,
  inProgressJobs,
  openFailedToast,
  openRecent,
  recentFolder,
  recentRename,
  recentSource,
  recentsEmptyText,
  reTranscribeItem,
  showsRecentsSearch,
  visibleRecents,
} from "./recents";
import { ArrowUpCircleIcon, GearIcon, PlusIcon, SearchIcon } from "./recentsIcons";
import { shellRecentsServices, type RecentsServices } from "./recentsServices";
import { ReTranscribeDialog } from "./ReTranscribeDialog";
import { SidebarResizeHandle } from "./SidebarResizeHandle";
import { useRecentsList } from "./useRecentsList";
import "./recentsSidebar.css";

/** What the sidebar uses of the transcription session. */
export type RecentsSession = {
  queue: Pick<SessionValue["queue"], "jobs" | "selectedId" | "selectedJob" | "running" | "selectJob" | "enqueue" | "hydrate" | "renameJob">;
  startNew(): void;
};

export interface RecentsUpdate {
  availableUpdate: boolean;
  updateApp(): void;
}

export function RecentsSidebar({ services = shellRecentsServices }: { services?: RecentsServices }) {
  const session = useSession();
  const updater = useUpdater();
  return <RecentsSidebarView session={session} update={updater} services={services} />;
}

/** Follows "zuvo:toggle-sidebar" like the frame does: the sidebar's content exists only while expanded. */
export function RecentsSidebarView({ session, update, services }: { session: RecentsSession; update: RecentsUpdate; services: RecentsServices }) {
  const t = useT();
  const locale = useLocale();
  const expanded = useSidebarFlag();
  const [width, setWidth] = useState(() => readSidebarWidth());
  // Expanding reads the width again: a drag that collapsed the sidebar stored nothing.
  useEffect(() => {
    if (expanded) setWidth(readSidebarWidth());
  }, [expanded]);

  return (
    <nav className="recents-sidebar" aria-label={t("recents")} dir={textDirection(locale)} style={{ width }}>
      {expanded && (
        <>
          <SidebarContent session={session} update={update} services={services} />
          <SidebarResizeHandle width={width} onWidth={setWidth} />
        </>
      )}
    </nav>
  );
}

function SidebarContent({ session, update, services }: { session: RecentsSession; update: RecentsUpdate; services: RecentsServices }) {
  const t = useT();
  const locale = useLocale();
  const { queue } = session;
  const [projectsPath] = useTypedSetting("transcription.projectsPath");
  const { entries, reload } = useRecentsList(services.projects, projectsPath);
  const [search, setSearch] = useState("");
  const [renamingPath, setRenamingPath] = useState<string | null>(null);
  const [pendingNames, setPendingNames] = useState<ReadonlyMap<string, string>>(new Map());
  const [reTranscribing, setReTranscribing] = useState<{ entry: ProjectEntry; source: string } | null>(null);
  const recentsHeadingId = useId();

  const inProgress = inProgressJobs(queue.jobs);
  const searchOffered = showsRecentsSearch(entries.length);
  // A search left behind when the field goes away would come back with it later, filtering unseen.
  useEffect(() => {
    if (!searchOffered) setSearch("");
  }, [searchOffered]);
  const shown = visibleRecents(entries, search);
  const emptyText = recentsEmptyText(entries.length, shown.length, locale);

  // The list is virtualised inside the scrolling column, below the jobs in progress.
  const scroller = useRef<HTMLDivElement>(null);
  const listStart = useRef<HTMLDivElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    const offset = listStart.current?.offsetTop ?? 0;
    if (offset !== scrollMargin) setScrollMargin(offset);
  });
  const scrollElement = useCallback(() => scroller.current, []);

  const pending = (path: string, name: string | null) =>
    setPendingNames((current) => {
      const next = new Map(current);
      if (name === null) next.delete(path);
      else next.set(path, name);
      return next;
    });

  /**
   * Renames a project that no listed job holds, after the writes still on their way to it. A rename
   * the disk refused is said, and kept by the project's writer until it is done.
   */
  const renameOnWriter = async (entry: ProjectEntry, name: string) => {
    const key = services.writers.keyFor(entry.path);
    const apply = async (path: string) => {
      const renamed = await services.projects.renameProject(path, name);
      if (!renamed) return false;
      services.writers.moved(key, renamed.path);
      reload();
      return true;
    };
    if ((await services.writers.change(key, { part: "name", value: name, apply })) === "unwritten") {
      services.showError(t("projectChangesNotSaved"), t("projectChangesKept"));
    }
  };

  const actions: RecentActions = {
    open(entry) {
      if (!canOpenRecent(queue.running)) return;
      // A project that does not open says why: a click never does nothing.
      const fail = (problem: ProjectProblem) => {
        const toast = openFailedToast(entry.name, problem, locale);
        services.showError(toast.title, toast.description);
      };
      // Edits and model results still on their way to this project are read with it.
      const opening = services.writers.settledAt(entry.path).then(() =>
        openRecent(services.projects, entry, services.writers.unwritten(services.writers.keyFor(entry.path))),
      );
      void opening.then(
        (result) => {
          if (result.opened) queue.hydrate(result.opened.project, result.opened.metadataPath, result.opened.mediaCopyPath, "file");
          else fail(result.problem);
        },
        (error) => {
          console.error("failed to open transcript:", entry.path, error);
          fail({ kind: "unreadable", error: errorText(error) });
        },
      );
    },
    workOutSource: (entry) => recentSource(services.projects, services.fileExists, entry.path),
    reTranscribe: (entry, source) => setReTranscribing({ entry, source }),
    startRename: (entry) => setRenamingPath(entry.path),
    cancelRename: () => setRenamingPath(null),
    commitRename(entry, typed) {
      setRenamingPath(null);
      const rename = recentRename(typed, entry, queue.jobs);
      if (rename.kind === "none") return;
      // The row shows the new name while the rename runs; one the disk refused shows once it is done.
      pending(entry.path, rename.name);
      const done = rename.kind === "job" ? queue.renameJob(rename.jobId, rename.name) : renameOnWriter(entry, rename.name);
      void done.catch(() => false).finally(() => pending(entry.path, null));
    },
    showInFolder(entry) {
      void Promise.resolve()
        .then(() => services.openPath(recentFolder(entry)))
        .catch((error) => console.warn("failed to reveal transcript:", error));
    },
    delete(entry) {
      const question = deleteQuestion(entry.name);
      void services
        .ask(question.message, { title: question.title, kind: question.kind })
        .catch(() => false)
        .then(async (yes) => {
          if (!yes) return;
          // Changes the disk refused die with their project, and so do those that arrive later.
          const key = services.writers.keyFor(entry.path);
          await deleteOnWriter(services.writers, key, (path) => services.projects.deleteProject(path ?? entry.path));
          reload();
        });
    },
  };

  const confirmReTranscribe = () => {
    if (!reTranscribing) return;
    const { entry, source } = reTranscribing;
    setReTranscribing(null);
    queue.enqueue([{ name: entry.name, ...reTranscribeItem(entry, source) }]);
  };

  return (
    <div className="recents-content">
      <div className="recents-drag-strip" onDoubleClick={() => void services.toggleMaximize().catch(() => {})} />
      <div className="recents-top">
        <div className="recents-logo">
          <LexoraLogo label={t("appTitle")} />
        </div>
        <button type="button" className="btn btn-outline recents-new" onClick={session.startNew}>
          <PlusIcon size={16} />
          {t("newTranscription")}
        </button>
        {searchOffered && (
          <label className="recents-search">
            <SearchIcon size={14} className="recents-search-icon" />
            <input
              type="search"
              value={search}
              placeholder={t("searchRecents")}
              aria-label={t("searchRecents")}
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="off"
              spellCheck={false}
              onChange={(event) => setSearch(event.target.value)}
            />
          </label>
        )}
      </div>
      <div ref={scroller} className="recents-scroll">
        {inProgress.length > 0 && <InProgressList jobs={inProgress} selectedId={queue.selectedId} onSelect={queue.selectJob} />}
        <section className="recents-section" aria-labelledby={recentsHeadingId}>
          <h2 id={recentsHeadingId} className="recents-heading">
            {t("recents")}
          </h2>
          <div ref={listStart} className="recents-list-start" />
          {emptyText !== null ? (
            <p className="recents-empty">{emptyText}</p>
          ) : (
            <RecentsList
              entries={shown}
              selectedJob={queue.selectedJob}
              running={queue.running}
              scrollElement={scrollElement}
              scrollMargin={scrollMargin}
              pendingNames={pendingNames}
              renamingPath={renamingPath}
              actions={actions}
              labelledBy={recentsHeadingId}
            />
          )}
        </section>
      </div>
      <div className="recents-foot">
        <button type="button" className="btn recents-settings" onClick={() => openSettings("")}>
          <GearIcon size={16} />
          {t("settings")}
        </button>
        {update.availableUpdate && (
          <button type="button" className="icon-button recents-update" aria-label={t("updateVersion")} title={t("updateVersion")} onClick={update.updateApp}>
            <ArrowUpCircleIcon size={18} />
          </button>
        )}
      </div>
      {reTranscribing && (
        <ReTranscribeDialog
          name={reTranscribing.entry.name}
          open
          onOpenChange={(open) => !open && setReTranscribing(null)}
          onConfirm={confirmReTranscribe}
        />
      )}
    </div>
  );
}
