// The job's name above its lines, renamed in place: every keystroke previews the name everywhere
// it shows; Enter or leaving the field renames the job (and its project), Escape abandons.
import { useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { useT } from "../i18n";
import { caretRange, type Caret } from "./lineEditor";
import { caretInElement } from "./textCaret";
import { isTitleEditable, titleCommit, type JobStatus } from "./transcriptJob";

export interface TitleActions {
  previewJobName(name: string): void;
  renameJob(name: string): Promise<boolean>;
}

export interface TranscriptTitleProps {
  name: string;
  status: JobStatus;
  actions: TitleActions;
}

export function TranscriptTitle({ name, status, actions }: TranscriptTitleProps) {
  const t = useT();
  const [editing, setEditing] = useState<{ nameBefore: string; caret: Caret } | null>(null);
  const textRef = useRef<HTMLSpanElement>(null);

  const startEditing = (event: MouseEvent) => {
    const caret = (textRef.current && caretInElement(textRef.current, { x: event.clientX, y: event.clientY })) ?? "end";
    setEditing({ nameBefore: name, caret });
  };

  if (editing && isTitleEditable({ status })) {
    return (
      <TitleField
        name={name}
        nameBefore={editing.nameBefore}
        caret={editing.caret}
        actions={actions}
        done={() => setEditing(null)}
      />
    );
  }
  return (
    <h1 className="transcript-title">
      <button
        type="button"
        className="transcript-title-button"
        title={t("rename")}
        disabled={!isTitleEditable({ status })}
        onClick={startEditing}
      >
        <span ref={textRef}>{name}</span>
      </button>
    </h1>
  );
}

interface TitleFieldProps {
  name: string;
  nameBefore: string;
  caret: Caret;
  actions: TitleActions;
  done(): void;
}

function TitleField({ name, nameBefore, caret, actions, done }: TitleFieldProps) {
  const t = useT();
  const fieldRef = useRef<HTMLInputElement>(null);
  const [typed, setTyped] = useState(name);
  // One commit at a time: Enter followed by the focus loss, or a rename still being answered.
  const committing = useRef(false);

  useLayoutEffect(() => {
    const field = fieldRef.current;
    if (!field) return;
    field.focus();
    const { start, end } = caretRange(caret, field.value.length);
    field.setSelectionRange(start, end);
  }, [caret]);

  const commit = async (escaped: boolean) => {
    if (committing.current) return;
    committing.current = true;
    const outcome = titleCommit(fieldRef.current?.value ?? typed, nameBefore, escaped);
    if (outcome.kind !== "rename") {
      actions.previewJobName(outcome.name);
      done();
      return;
    }
    if (await actions.renameJob(outcome.name)) {
      done();
      return;
    }
    // The rename failed: the field stays for another try or Escape.
    committing.current = false;
    fieldRef.current?.focus();
  };

  return (
    <h1 className="transcript-title">
      <input
        ref={fieldRef}
        className="transcript-title-field"
        aria-label={t("transcriptName")}
        value={typed}
        autoComplete="off"
        spellCheck={false}
        onChange={(event) => {
          setTyped(event.target.value);
          actions.previewJobName(event.target.value);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            void commit(false);
          } else if (event.key === "Escape") {
            event.preventDefault();
            void commit(true);
          }
        }}
        onBlur={() => void commit(false)}
      />
    </h1>
  );
}
