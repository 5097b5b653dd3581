// The transcript column of the selected job: its name (renamed in place), the cards of a job that
// waits, runs, failed or has only its recording, and the virtualised list of its lines, which the
// user searches, corrects, assigns speakers in and plays from, and which follows the player.
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { TranscriptionOptionsRow } from "../queue/TranscriptionOptionsRow";
import { textDirection, useLocale, useT } from "../i18n";
import { useSession } from "../queue/SessionProvider";
import type { TranscriptionJob } from "../queue/queueState";
import { ProcessingCard, TranscriptionErrorCard } from "../queue/TranscriptionCards";
import type { TextSize } from "../settings/settingsKeys";
import { activeSegmentForSeconds, buildTimeline } from "./activeSegment";
import {
  followReducer,
  initialFollowState,
  isManualScrollKey,
  rowOfSegment,
  rowToCentre,
  rowToFollowEnd,
  showsJumpButton,
  type FollowEvent,
  type FollowState,
} from "./followPlayback";
import type { LineEditorEnd } from "./LineEditor";
import { moveEditing, type Caret, type Editing } from "./lineEditor";
import { onPlayerTime, sendPlayerSeek } from "../components/playerEvents";
import { filterSegmentRows } from "./searchMarks";
import { SegmentRow, type RowActions } from "./SegmentRow";
import { transcriptSpeakers } from "./speakerChips";
import { emptyLinesText, isEditable, transcriptCards } from "./transcriptJob";
import { TranscriptTitle, type TitleActions } from "./TranscriptTitle";
import "./transcriptView.css";

export interface TranscriptViewProps {
  job: TranscriptionJob;
  query: string;
  textSize: TextSize;
  showTimestamps: boolean;
  showSpeakers: boolean;
  /** The page's tab; "Jump to playing" is offered only on "transcript" (the default). */
  tab?: string;
}

const ESTIMATED_ROW_PX = 48;
const ROW_GAP_PX = 4;
const OVERSCAN_ROWS = 8;

/** The view state belongs to one job: a new job starts from scratch. */
export function TranscriptView(props: TranscriptViewProps) {
  return <TranscriptColumn key={props.job.id} {...props} />;
}

/** Like the follow machine, but an event that changes nothing keeps the same state (and renders nothing). */
function followStep(state: FollowState, event: FollowEvent): FollowState {
  const next = followReducer(state, event);
  const same =
    next.following === state.following &&
    next.playing === state.playing &&
    next.jumpOffered === state.jumpOffered &&
    next.jumpOfferEndsAt === state.jumpOfferEndsAt;
  return same ? state : next;
}

function TranscriptColumn({ job, query, textSize, showTimestamps, showSpeakers, tab = "transcript" }: TranscriptViewProps) {
  const t = useT();
  const locale = useLocale();
  const { queue } = useSession();
  const editable = isEditable(job);
  const running = job.status === "running";
  const segments = job.segments;

  const rows = useMemo(() => filterSegmentRows(segments, query), [segments, query]);
  const rowIndices = useMemo(() => rows.map((row) => row.index), [rows]);
  const speakers = useMemo(() => transcriptSpeakers(segments), [segments]);
  const timeline = useMemo(() => buildTimeline(segments), [segments]);

  // Editing ends when the query changes or the job can no longer be edited.
  const [editingState, setEditing] = useState<Editing | null>(null);
  const [editingQuery, setEditingQuery] = useState(query);
  if (editingQuery !== query) {
    setEditingQuery(query);
    setEditing(null);
  }
  if (!editable && editingState !== null) setEditing(null);
  const editing = editable ? editingState : null;
  const [popoverIndex, setPopoverIndex] = useState<number | null>(null);
  const [activeIndex, setActiveIndex] = useState(-1);
  const [follow, dispatchFollow] = useReducer(followStep, initialFollowState);

  const areaRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [listOffset, setListOffset] = useState(0);

  const editingRow = editing ? rowOfSegment(rowIndices, editing.index) : -1;
  const popoverRow = popoverIndex === null ? -1 : rowOfSegment(rowIndices, popoverIndex);
  // The line being edited (and the one whose speaker pop-over is open) stays rendered wherever it is.
  const rangeExtractor = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      const extra = [editingRow, popoverRow].filter((row, at, all) => row >= 0 && row < range.count && !shown.includes(row) && all.indexOf(row) === at);
      return extra.length === 0 ? shown : [...shown, ...extra].sort((a, b) => a - b);
    },
    [editingRow, popoverRow],
  );

  // A row is its segment's start at its position in the job's list. The keys are made once per
  // segment list and the function is stable per shown list: working out the layout of thousands of
  // rows again on each search keystroke then neither builds nor hashes new texts.
  const segmentKeys = useMemo(() => segments.map((segment, index) => `${segment.start}:${index}`), [segments]);
  const getItemKey = useCallback((row: number) => segmentKeys[rows[row].index], [segmentKeys, rows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => areaRef.current,
    estimateSize: () => ESTIMATED_ROW_PX,
    gap: ROW_GAP_PX,
    overscan: OVERSCAN_ROWS,
    scrollMargin: listOffset,
    getItemKey,
    rangeExtractor,
  });

  // The list's own offset in the scrolling area (below the title and the cards), kept current.
  useLayoutEffect(() => {
    const area = areaRef.current;
    const list = listRef.current;
    if (!area || !list) return;
    const measure = () =>
      setListOffset(list.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    // The column changes size whenever a card, the title or the list does.
    const observer = new ResizeObserver(measure);
    if (list.parentElement) observer.observe(list.parentElement);
    observer.observe(area);
    return () => observer.disconnect();
  }, []);

  // ---- following the playback ----
  const latest = useRef({ segments, timeline });
  latest.current = { segments, timeline };
  useEffect(
    () =>
      onPlayerTime(({ seconds, playing }) => {
        dispatchFollow({ type: "playerTime", playing });
        setActiveIndex(activeSegmentForSeconds(latest.current.segments, latest.current.timeline, seconds));
      }),
    [],
  );

  useEffect(() => {
    if (follow.jumpOfferEndsAt === null) return;
    const timer = setTimeout(() => dispatchFollow({ type: "timer", now: Date.now() }), Math.max(0, follow.jumpOfferEndsAt - Date.now()));
    return () => clearTimeout(timer);
  }, [follow.jumpOfferEndsAt]);

  const activeRow = rowOfSegment(rowIndices, activeIndex);
  const busy = editing !== null || popoverIndex !== null;
  const centreRow = rowToCentre(follow, busy, activeRow);
  useEffect(() => {
    if (centreRow !== null) virtualizer.scrollToIndex(centreRow, { align: "center" });
  }, [centreRow, rows, virtualizer]);

  const endRow = rowToFollowEnd(follow, busy, running, rows.length);
  useEffect(() => {
    if (endRow !== null) virtualizer.scrollToIndex(endRow, { align: "end" });
  }, [endRow, virtualizer]);

  const manualScroll = () => dispatchFollow({ type: "manualScroll", now: Date.now() });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const focus = document.activeElement;
      const inside = focus !== null && (areaRef.current?.contains(focus) ?? false);
      if (isManualScrollKey(event.key, focus, inside)) dispatchFollow({ type: "manualScroll", now: Date.now() });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // ---- edits ----
  const jobId = job.id;
  const state = useRef({ rowIndices, virtualizer, queue, jobId });
  state.current = { rowIndices, virtualizer, queue, jobId };

  const actions = useMemo<RowActions>(
    () => ({
      seek: (seconds) => sendPlayerSeek(seconds),
      startEditing: (index: number, caret: Caret) => setEditing({ index, caret }),
      endEditing: (index: number, end: LineEditorEnd) => {
        const { rowIndices: shown, virtualizer: list, queue: q, jobId: id } = state.current;
        if (end.kind === "cancel") {
          setEditing(null);
          focusLine(areaRef.current, index);
          return;
        }
        if (end.save !== null) q.updateSegmentText(id, index, end.save);
        if (end.move === null) {
          setEditing((current) => (current?.index === index ? null : current));
          return;
        }
        const next = moveEditing(shown, index, end.move);
        setEditing(next);
        if (next) list.scrollToIndex(rowOfSegment(shown, next.index), { align: "auto" });
        else focusLine(areaRef.current, index);
      },
      setSpeakerName: (speaker, name) => state.current.queue.setSpeakerName(state.current.jobId, speaker, name),
      setSegmentSpeaker: (index, speaker) => state.current.queue.setSegmentSpeaker(state.current.jobId, index, speaker),
      speakerPopoverChanged: (index, open) => setPopoverIndex((current) => (open ? index : current === index ? null : current)),
    }),
    [],
  );

  const titleActions = useMemo<TitleActions>(
    () => ({
      previewJobName: (name) => state.current.queue.previewJobName(state.current.jobId, name),
      renameJob: (name) => state.current.queue.renameJob(state.current.jobId, name),
    }),
    [],
  );

  const cards = transcriptCards(job, query);
  const emptyText = emptyLinesText(query, rows.length, locale);
  const lastIndex = segments.length - 1;
  const items = virtualizer.getVirtualItems();

  return (
    <div className="transcript-view">
      <div
        ref={areaRef}
        className="transcript-scroll"
        onWheel={manualScroll}
        onTouchMove={manualScroll}
        onPointerDown={(event) => {
          // A press on the area itself (its scroll bar), not on its content.
          if (event.target === event.currentTarget) manualScroll();
        }}
        onScroll={(event) => {
          const area = event.currentTarget;
          dispatchFollow({ type: "scrolled", distanceFromBottom: area.scrollHeight - area.scrollTop - area.clientHeight, running });
        }}
      >
        <div className="transcript-column" data-size={textSize}>
          <TranscriptTitle name={job.name} status={job.status} actions={titleActions} />
          {cards.map((card) =>
            card === "error" ? (
              <TranscriptionErrorCard key={card} job={job} />
            ) : card === "processing" ? (
              <ProcessingCard key={card} job={job} />
            ) : (
              <RecordingReadyCard key={card} transcribe={() => queue.transcribeJob(job.id)} />
            ),
          )}
          {emptyText !== null ? <p className="transcript-empty">{emptyText}</p> : null}
          <div
            ref={listRef}
            className="transcript-lines"
            role="list"
            aria-label={t("segmentsTab")}
            style={{ height: virtualizer.getTotalSize() }}
          >
            {items.map((item) => {
              const { index, segment } = rows[item.index];
              return (
                <div
                  key={item.key}
                  ref={virtualizer.measureElement}
                  data-index={item.index}
                  className="transcript-line-slot"
                  role="listitem"
                  aria-current={index === activeIndex ? "time" : undefined}
                  data-raised={index === popoverIndex ? "" : undefined}
                  style={{ transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
                >
                  <SegmentRow
                    index={index}
                    segment={segment}
                    active={index === activeIndex}
                    editingCaret={editing?.index === index ? editing.caret : null}
                    editable={editable}
                    query={query}
                    showTimestamps={showTimestamps}
                    showSpeakers={showSpeakers}
                    speakers={speakers}
                    speakerNames={job.speakerNames}
                    arriving={running && index === lastIndex}
                    actions={actions}
                  />
                </div>
              );
            })}
          </div>
        </div>
      </div>
      {showsJumpButton(follow, activeIndex, tab) ? (
        <button type="button" className="jump-to-playing" onClick={() => dispatchFollow({ type: "jumpClicked" })}>
          {t("jumpToPlaying")}
        </button>
      ) : null}
    </div>
  );
}

/** Gives the focus back to a line's text after its editor closed by a key. */
function focusLine(area: HTMLElement | null, index: number): void {
  requestAnimationFrame(() => area?.querySelector<HTMLElement>(`[data-line="${index}"]`)?.focus({ preventScroll: true }));
}

function RecordingReadyCard({ transcribe }: { transcribe(): void }) {
  const t = useT();
  const locale = useLocale();
  return (
    <section className="recording-ready-card" dir={textDirection(locale)} aria-labelledby="recording-ready-title">
      <h2 id="recording-ready-title">{t("recordingReady")}</h2>
      <p>{t("recordingReadyInfo")}</p>
      <TranscriptionOptionsRow />
      <button type="button" className="recording-ready-transcribe" onClick={transcribe}>
        {t("transcribe")}
      </button>
    </section>
  );
}
