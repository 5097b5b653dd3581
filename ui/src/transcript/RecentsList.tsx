// The saved transcripts of the sidebar: a virtualised list (rows measured once rendered) of
// buttons that open a project, each with its relative time and an actions menu (re-transcribe,
// rename in place, show in folder, delete).
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useLocale, useT } from "../i18n";
import type { TranscriptionJob } from "../queue/queueState";
import type { ProjectEntry } from "./projectStore";
import { canOpenRecent, canReTranscribe, isActiveRecent, recentRowName, relativeTime } from "./recents";
import { MoreIcon } from "./recentsIcons";

/** Estimated height of a row before it is measured, in pixels. */
export const RECENT_ROW_ESTIMATE = 52;
/** Rows rendered beyond each edge of the visible range. */
export const RECENT_ROWS_OVERSCAN = 8;

export interface RecentActions {
  open(entry: ProjectEntry): void;
  /** The media to transcribe again, worked out each time the menu opens; null when there is none. */
  workOutSource(entry: ProjectEntry): Promise<string | null>;
  reTranscribe(entry: ProjectEntry, source: string): void;
  startRename(entry: ProjectEntry): void;
  commitRename(entry: ProjectEntry, typed: string): void;
  cancelRename(): void;
  showInFolder(entry: ProjectEntry): void;
  delete(entry: ProjectEntry): void;
}

export interface RecentsListProps {
  entries: readonly ProjectEntry[];
  selectedJob: TranscriptionJob | null;
  running: boolean;
  /** The element that scrolls the list, and where the list starts inside it. */
  scrollElement(): HTMLElement | null;
  scrollMargin: number;
  /** Names being applied by a rename that has not answered yet, by path. */
  pendingNames: ReadonlyMap<string, string>;
  renamingPath: string | null;
  actions: RecentActions;
  labelledBy: string;
}

export function RecentsList({ entries, selectedJob, running, scrollElement, scrollMargin, pendingNames, renamingPath, actions, labelledBy }: RecentsListProps) {
  const virtualizer = useVirtualizer<HTMLElement, HTMLLIElement>({
    count: entries.length,
    getScrollElement: scrollElement,
    estimateSize: () => RECENT_ROW_ESTIMATE,
    overscan: RECENT_ROWS_OVERSCAN,
    getItemKey: (index) => entries[index]?.path ?? index,
    scrollMargin,
  });
  const now = new Date();
  return (
    <ul className="recents-list" aria-labelledby={labelledBy} style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => {
        const entry = entries[item.index];
        if (!entry) return null;
        return (
          <li
            key={item.key}
            ref={virtualizer.measureElement}
            data-index={item.index}
            className="recents-list-item"
            style={{ transform: `translateY(${item.start - scrollMargin}px)` }}
          >
            <RecentRow
              entry={entry}
              name={pendingNames.get(entry.path) ?? recentRowName(entry, selectedJob)}
              active={isActiveRecent(entry, selectedJob)}
              now={now}
              running={running}
              renaming={renamingPath === entry.path}
              actions={actions}
            />
          </li>
        );
      })}
    </ul>
  );
}

function RecentRow({
  entry,
  name,
  active,
  now,
  running,
  renaming,
  actions,
}: {
  entry: ProjectEntry;
  name: string;
  active: boolean;
  now: Date;
  running: boolean;
  renaming: boolean;
  actions: RecentActions;
}) {
  const locale = useLocale();
  const time = relativeTime(entry.createdAt, now, locale);
  // When the rename field closes, the focus goes back to the row it replaced.
  const openButton = useRef<HTMLButtonElement>(null);
  const wasRenaming = useRef(renaming);
  useEffect(() => {
    if (wasRenaming.current && !renaming && document.activeElement === document.body) openButton.current?.focus();
    wasRenaming.current = renaming;
  }, [renaming]);
  return (
    <div className="recents-row" data-active={active ? "" : undefined}>
      {renaming ? (
        <RenameField entry={entry} onCommit={(typed) => actions.commitRename(entry, typed)} onCancel={actions.cancelRename} />
      ) : (
        <>
          <button
            ref={openButton}
            type="button"
            className="recents-row-button recents-open"
            aria-current={active ? "true" : undefined}
            disabled={!canOpenRecent(running)}
            title={name}
            onClick={() => actions.open(entry)}
          >
            <span className="recents-row-name">{name}</span>
            {time !== "" && <span className="recents-row-meta">{time}</span>}
          </button>
          <RecentActionsMenu entry={entry} running={running} actions={actions} />
        </>
      )}
    </div>
  );
}

function RecentActionsMenu({ entry, running, actions }: { entry: ProjectEntry; running: boolean; actions: RecentActions }) {
  const t = useT();
  // undefined: not worked out yet (re-transcribing stays off until it is).
  const [source, setSource] = useState<string | null | undefined>(undefined);
  const asked = useRef(0);
  const keepFocus = useRef(false);

  const onOpenChange = (open: boolean) => {
    if (!open) return;
    setSource(undefined);
    const ask = ++asked.current;
    void actions.workOutSource(entry).then(
      (found) => ask === asked.current && setSource(found),
      () => ask === asked.current && setSource(null),
    );
  };

  return (
    <DropdownMenu.Root modal={false} onOpenChange={onOpenChange}>
      <DropdownMenu.Trigger asChild>
        <button type="button" className="icon-button recents-actions" aria-label={t("transcriptActions")} title={t("transcriptActions")}>
          <MoreIcon size={16} />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          className="recents-menu"
          align="end"
          sideOffset={4}
          onCloseAutoFocus={(event) => {
            // The rename field takes the focus; the menu must not hand it back to its button.
            if (keepFocus.current) event.preventDefault();
            keepFocus.current = false;
          }}
        >
          <DropdownMenu.Item
            className="recents-menu-item"
            disabled={!canReTranscribe(running, source ?? null)}
            onSelect={() => source && actions.reTranscribe(entry, source)}
          >
            {t("reTranscribe")}
          </DropdownMenu.Item>
          <DropdownMenu.Item
            className="recents-menu-item"
            onSelect={() => {
              keepFocus.current = true;
              actions.startRename(entry);
            }}
          >
            {t("rename")}
          </DropdownMenu.Item>
          <DropdownMenu.Item className="recents-menu-item" onSelect={() => actions.showInFolder(entry)}>
            {t("showInFolder")}
          </DropdownMenu.Item>
          <DropdownMenu.Separator className="recents-menu-separator" />
          <DropdownMenu.Item className="recents-menu-item recents-menu-destructive" onSelect={() => actions.delete(entry)}>
            {t("delete")}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

/** The row as a text field: Enter or leaving it commits, Escape closes it without renaming. */
function RenameField({ entry, onCommit, onCancel }: { entry: ProjectEntry; onCommit(typed: string): void; onCancel(): void }) {
  const t = useT();
  const input = useRef<HTMLInputElement>(null);
  const closed = useRef(false);

  useEffect(() => {
    const field = input.current;
    if (!field) return;
    field.focus();
    field.select();
  }, []);

  const commit = () => {
    if (closed.current) return;
    closed.current = true;
    onCommit(input.current?.value ?? "");
  };
  const cancel = () => {
    if (closed.current) return;
    closed.current = true;
    onCancel();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commit();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    }
  };

  return (
    <input
      ref={input}
      className="recents-rename"
      aria-label={t("transcriptName")}
      defaultValue={entry.name}
      autoComplete="off"
      autoCorrect="off"
      spellCheck={false}
      onKeyDown={onKeyDown}
      onBlur={commit}
    />
  );
}
