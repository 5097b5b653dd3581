// One line of the transcript: its time (which plays from there), its speaker and its text, or the
// editor while the line is corrected. Rows are memoised: a playback time event re-renders only the
// rows whose active state changes.
import { memo, useMemo, type KeyboardEvent, type MouseEvent } from "react";
import type { Segment, SpeakerNames } from "../export/types";
import { useT } from "../i18n";
import { LineEditor, type LineEditorEnd } from "./LineEditor";
import type { Caret } from "./lineEditor";
import { markRuns } from "./searchMarks";
import { SpeakerChip, type SpeakerEdits } from "./SpeakerChip";
import { caretInElement } from "./textCaret";
import { lineSeekSeconds, lineTime } from "./transcriptJob";

/** What rows do to the view; one stable object for all rows, so that memoisation holds. */
export interface RowActions extends SpeakerEdits {
  seek(seconds: number): void;
  startEditing(index: number, caret: Caret): void;
  endEditing(index: number, end: LineEditorEnd): void;
  speakerPopoverChanged(index: number, open: boolean): void;
}

export interface SegmentRowProps {
  /** The segment's position in the job's full list. */
  index: number;
  segment: Segment;
  active: boolean;
  /** The caret to open the editor with, when this line is being edited. */
  editingCaret: Caret | null;
  editable: boolean;
  query: string;
  showTimestamps: boolean;
  showSpeakers: boolean;
  speakers: readonly number[];
  speakerNames?: SpeakerNames;
  /** A line that arrived just now from a running job. */
  arriving: boolean;
  actions: RowActions;
}

function PlayIcon() {
  return (
    <svg width="12" height="12" viewBox="0 0 24 24" aria-hidden="true" focusable="false">
      <path d="M7 4.5v15l13-7.5z" fill="currentColor" />
    </svg>
  );
}

export const SegmentRow = memo(function SegmentRow(props: SegmentRowProps) {
  const { index, segment, active, editingCaret, editable, query, showTimestamps, showSpeakers, actions } = props;
  const t = useT();
  const text = useMemo(() => segment.text.trim(), [segment.text]);
  const runs = useMemo(() => markRuns(text, query), [text, query]);
  const time = lineTime(segment);

  const startFromClick = (event: MouseEvent<HTMLDivElement>) => {
    if (!editable) return;
    const caret = caretInElement(event.currentTarget, { x: event.clientX, y: event.clientY }) ?? "end";
    actions.startEditing(index, caret);
  };
  const startFromKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!editable || event.key !== "Enter" || event.target !== event.currentTarget) return;
    event.preventDefault();
    actions.startEditing(index, "end");
  };

  return (
    <div className="segment-row" data-active={active ? "" : undefined} data-editable={editable ? "" : undefined} data-arriving={props.arriving ? "" : undefined}>
      <button
        type="button"
        className="segment-time"
        data-wide={showTimestamps ? "" : undefined}
        title={time}
        aria-label={showTimestamps ? t("playFromTime", { time }) : t("playFromHere")}
        onClick={() => actions.seek(lineSeekSeconds(segment))}
      >
        {showTimestamps ? (
          <span className="segment-time-text" dir="ltr">
            {time}
          </span>
        ) : null}
        <span className="segment-time-play">
          <PlayIcon />
        </span>
      </button>
      {showSpeakers && props.speakers.length > 0 ? (
        <div className="segment-speaker">
          <SpeakerChip
            index={index}
            segment={segment}
            editable={editable}
            speakers={props.speakers}
            speakerNames={props.speakerNames}
            edits={actions}
            onOpenChange={actions.speakerPopoverChanged}
          />
        </div>
      ) : null}
      {editingCaret !== null ? (
        <LineEditor key={index} text={text} caret={editingCaret} onEnd={(end) => actions.endEditing(index, end)} />
      ) : (
        <div
          className="segment-text"
          data-line={index}
          tabIndex={editable ? 0 : undefined}
          onClick={startFromClick}
          onKeyDown={startFromKey}
        >
          {runs.map((run, at) => (run.marked ? <mark key={at}>{run.text}</mark> : run.text))}
        </div>
      )}
    </div>
  );
});
