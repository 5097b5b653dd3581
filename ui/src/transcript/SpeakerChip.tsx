// A line's speaker: its label, plain or as a button that opens the pop-over in which the user
// names the speaker and chooses who speaks this line.
import * as Popover from "@radix-ui/react-popover";
import { useRef, useState } from "react";
import type { Segment, SpeakerNames } from "../export/types";
import { useLocale, useT } from "../i18n";
import {
  chooseSpeaker,
  limitSpeakerName,
  nameSavedOnClose,
  speakerChipKind,
  speakerLabel,
  speakerNameField,
  speakerNamePlaceholder,
  type SpeakerChoice,
} from "./speakerChips";

export interface SpeakerEdits {
  setSpeakerName(speaker: number, name: string): void;
  setSegmentSpeaker(index: number, speaker: number): void;
}

export interface SpeakerChipProps {
  /** The segment's position in the job's full list. */
  index: number;
  segment: Segment;
  editable: boolean;
  speakers: readonly number[];
  speakerNames?: SpeakerNames;
  edits: SpeakerEdits;
  /** Told when the pop-over opens or closes, so that the line stays rendered meanwhile. */
  onOpenChange?(index: number, open: boolean): void;
}

export function SpeakerChip({ index, segment, editable, speakers, speakerNames, edits, onOpenChange }: SpeakerChipProps) {
  const t = useT();
  const locale = useLocale();
  const [open, setOpen] = useState(false);
  const draft = useRef<SpeakerDraft>({ name: "", escapedInField: false, saved: false });
  const kind = speakerChipKind(segment, editable, speakers.length);
  if (kind === "none") return null;
  const current = segment.speaker;
  const label = current === undefined ? "" : speakerLabel(current, speakerNames, locale);
  if (kind === "label") {
    return (
      <span className="speaker-chip" data-plain="" title={label}>
        <SpeakerName label={label} />
      </span>
    );
  }

  const changeOpen = (next: boolean) => {
    if (next) draft.current = { name: speakerNameField(current ?? -1, speakerNames), escapedInField: false, saved: false };
    else if (!draft.current.saved) {
      // Closed by clicking outside or by Escape: the typed name is kept unless Escape came from the field.
      const saved = nameSavedOnClose(current, draft.current.name, draft.current.escapedInField);
      if (saved) edits.setSpeakerName(saved.speaker, saved.name);
    }
    setOpen(next);
    onOpenChange?.(index, next);
  };

  return (
    <Popover.Root open={open} onOpenChange={changeOpen}>
      <Popover.Trigger asChild>
        {kind === "rename" ? (
          <button
            type="button"
            className="speaker-chip"
            title={`${label}\n${t("renameSpeaker")}`}
            aria-description={t("renameSpeaker")}
            data-open={open ? "" : undefined}
          >
            <SpeakerName label={label} />
          </button>
        ) : (
          <button
            type="button"
            className="speaker-chip"
            data-assign=""
            data-open={open ? "" : undefined}
            title={t("assignSpeaker")}
            aria-label={t("assignSpeaker")}
          >
            <span aria-hidden="true">+</span> {t("speakerPrefix")}
          </button>
        )}
      </Popover.Trigger>
      {open ? (
        <Popover.Portal>
          <SpeakerPopover
            index={index}
            current={current}
            speakers={speakers}
            speakerNames={speakerNames}
            edits={edits}
            draft={draft.current}
            close={() => changeOpen(false)}
          />
        </Popover.Portal>
      ) : null}
    </Popover.Root>
  );
}

/**
 * A speaker's label inside a chip. The chip has a fixed width in the line, so a long name ends in
 * an ellipsis on screen; the element keeps the whole name for assistive technology, and the chip's
 * tooltip shows it. The name takes its own direction, so that a left-to-right name in a
 * right-to-left transcript loses its end, not its beginning.
 */
function SpeakerName({ label }: { label: string }) {
  return (
    <span className="speaker-chip-name" dir="auto">
      {label}
    </span>
  );
}

/** What the open pop-over has typed and how it is closing. */
interface SpeakerDraft {
  name: string;
  escapedInField: boolean;
  /** A chip or Enter has saved already; the close that follows saves nothing more. */
  saved: boolean;
}

interface SpeakerPopoverProps {
  index: number;
  current: number | undefined;
  speakers: readonly number[];
  speakerNames?: SpeakerNames;
  edits: SpeakerEdits;
  draft: SpeakerDraft;
  close(): void;
}

/** Mounted while open: its field starts from the stored name each time the pop-over opens. */
function SpeakerPopover({ index, current, speakers, speakerNames, edits, draft, close }: SpeakerPopoverProps) {
  const t = useT();
  const locale = useLocale();
  const [name, setName] = useState(draft.name);
  const fieldRef = useRef<HTMLInputElement>(null);

  const type = (text: string) => {
    const limited = limitSpeakerName(text);
    draft.name = limited;
    setName(limited);
  };

  const choose = (choice: SpeakerChoice) => {
    const effect = chooseSpeaker(current, name, choice, speakers);
    draft.saved = true;
    if (effect.saveName) edits.setSpeakerName(effect.saveName.speaker, effect.saveName.name);
    close();
    if (effect.assign !== null) edits.setSegmentSpeaker(index, effect.assign);
  };

  const headingId = `speaker-heading-${index}`;
  return (
    <Popover.Content
      className="speaker-popover"
      align="start"
      sideOffset={6}
      collisionPadding={12}
      aria-labelledby={headingId}
      onOpenAutoFocus={(event) => {
        event.preventDefault();
        fieldRef.current?.focus();
      }}
      onEscapeKeyDown={(event) => {
        draft.escapedInField = event.target === fieldRef.current;
      }}
    >
      {current !== undefined ? (
        <form
          className="speaker-popover-rename"
          onSubmit={(event) => {
            event.preventDefault();
            draft.saved = true;
            edits.setSpeakerName(current, name);
            close();
          }}
        >
          <label className="speaker-popover-heading" id={headingId} htmlFor={`speaker-name-${index}`}>
            {t("renameSpeaker")}
          </label>
          <input
            ref={fieldRef}
            id={`speaker-name-${index}`}
            className="speaker-popover-field"
            value={name}
            placeholder={speakerNamePlaceholder(current, locale)}
            autoComplete="off"
            autoCorrect="off"
            spellCheck={false}
            onChange={(event) => type(event.target.value)}
          />
        </form>
      ) : null}
      <div className="speaker-popover-heading" id={current === undefined ? headingId : undefined}>
        {t("speakerOfThisLine")}
      </div>
      <div className="speaker-popover-chips" role="group" aria-label={t("speakerOfThisLine")}>
        {speakers.map((speaker) => (
          <button
            key={speaker}
            type="button"
            className="speaker-chip"
            aria-pressed={speaker === current}
            title={speakerLabel(speaker, speakerNames, locale)}
            onClick={() => choose(speaker)}
          >
            <SpeakerName label={speakerLabel(speaker, speakerNames, locale)} />
          </button>
        ))}
        <button type="button" className="speaker-chip" data-assign="" onClick={() => choose("new")}>
          <span aria-hidden="true">+</span> {t("newSpeaker")}
        </button>
      </div>
    </Popover.Content>
  );
}
