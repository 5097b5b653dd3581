// The saved transcripts of the sidebar: a virtualised list (rows measured once rendered) of
// buttons that open a project, each with its relative time and an actions menu (re-transcribe,
// rename in place, show in folder, delete). The list is one stop of the Tab key; the arrow keys
// move inside it.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { useLandmarkContainer } from "../components/landmark";
import { textDirection, useLocale, useT } from "../i18n";
import type { TranscriptionJob } from "../queue/queueState";
import type { ProjectEntry } from "../projects/projectStore";
import { canOpenRecent, canReTranscribe, isActiveRecent, recentRowName, relativeTime } from "./recents";
import { recentsKeyMove, tabStopRow, type RecentColumn, type RecentFocus } from "./recentsKeys";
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

/** The row and column of a button of the list, read from its data attributes. */
function focusOf(target: EventTarget): RecentFocus | null {
  if (!(target instanceof HTMLElement)) return null;
  const column = target.dataset.recentColumn;
  const row = Number(target.closest<HTMLElement>("[data-index]")?.dataset.index);
  return (column === "open" || column === "actions") && Number.isInteger(row) ? { row, column } : null;
}

export function RecentsList({ entries, selectedJob, running, scrollElement, scrollMargin, pendingNames, renamingPath, actions, labelledBy }: RecentsListProps) {
  const locale = useLocale();
  const list = useRef<HTMLUListElement>(null);
  const [lastFocused, setLastFocused] = useState<string | null>(null);
  const focusedRow = lastFocused === null ? null : entries.findIndex((entry) => entry.path === lastFocused);
  const stopRow = tabStopRow(focusedRow, entries.findIndex((entry) => isActiveRecent(entry, selectedJob)), entries.length);
  // The row holding the tab stop is always rendered, so that Tab finds the list wherever it scrolled.
  const rangeExtractor = useCallback(
    (range: Range) => [...new Set([...defaultRangeExtractor(range), stopRow])].filter((index) => index < entries.length).sort((a, b) => a - b),
    [stopRow, entries.length],
  );
  const virtualizer = useVirtualizer<HTMLElement, HTMLLIElement>({
    count: entries.length,
    getScrollElement: scrollElement,
    estimateSize: () => RECENT_ROW_ESTIMATE,
    overscan: RECENT_ROWS_OVERSCAN,
    getItemKey: (index) => entries[index]?.path ?? index,
    scrollMargin,
    rangeExtractor,
  });

  // A move by key focuses its button at once, or once the row it lands on is rendered.
  const pendingFocus = useRef<RecentFocus | null>(null);
  const focusPending = () => {
    const target = pendingFocus.current;
    if (!target) return;
    const button = list.current?.querySelector<HTMLElement>(`[data-index="${target.row}"] [data-recent-column="${target.column}"]`);
    if (!button) return;
    pendingFocus.current = null;
    button.focus();
  };
  useLayoutEffect(focusPending);

  const onKeyDownCapture = (event: KeyboardEvent<HTMLUListElement>) => {
    const at = focusOf(event.target);
    if (!at || event.altKey || event.ctrlKey || event.metaKey) return;
    const next = recentsKeyMove(event.key, at, entries.length, textDirection(locale) === "rtl");
    if (!next) return;
    // Before the actions button's own handling: there ArrowDown would open its menu.
    event.preventDefault();
    event.stopPropagation();
    const entry = entries[next.row];
    if (entry) setLastFocused(entry.path);
    pendingFocus.current = next;
    virtualizer.scrollToIndex(next.row, { align: "auto" });
    focusPending();
  };
  const onFocus = (event: FocusEvent<HTMLUListElement>) => {
    const at = focusOf(event.target);
    const entry = at ? entries[at.row] : undefined;
    if (entry) setLastFocused(entry.path);
  };

  const now = new Date();
  return (
    <ul
      ref={list}
      className="recents-list"
      aria-labelledby={labelledBy}
      style={{ height: virtualizer.getTotalSize() }}
      onKeyDownCapture={onKeyDownCapture}
      onFocus={onFocus}
    >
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
              tabStop={item.index === stopRow}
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
  tabStop,
  actions,
}: {
  entry: ProjectEntry;
  name: string;
  active: boolean;
  now: Date;
  running: boolean;
  renaming: boolean;
  /** Whether this row's open button is the list's stop of the Tab key. */
  tabStop: boolean;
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
            data-recent-column={"open" satisfies RecentColumn}
            tabIndex={tabStop ? 0 : -1}
            aria-current={active ? "true" : undefined}
            // Still focusable while the queue runs, so that the keys reach the row's actions.
            aria-disabled={canOpenRecent(running) ? undefined : true}
            title={name}
            onClick={() => actions.open(entry)}
          >
            <span className="recents-row-name">{name}</span>
            {time !== "" && <span className="recents-row-meta">{time}</span>}
          </button>
          <RecentActionsMenu entry={entry} name={name} running={running} actions={actions} />
        </>
      )}
    </div>
  );
}

function RecentActionsMenu({ entry, name, running, actions }: { entry: ProjectEntry; name: string; running: boolean; actions: RecentActions }) {
  const t = useT();
  // undefined: not worked out yet (re-transcribing stays off until it is).
  const [source, setSource] = useState<string | null | undefined>(undefined);
  const asked = useRef(0);
  const keepFocus = useRef(false);
  const [triggerRef, landmark] = useLandmarkContainer();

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
        <button
          ref={triggerRef}
          type="button"
          className="icon-button recents-actions"
          data-recent-column={"actions" satisfies RecentColumn}
          tabIndex={-1}
          aria-label={t("transcriptActionsFor", { name })}
          title={t("transcriptActions")}
        >
          <MoreIcon size={16} />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal container={landmark}>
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
