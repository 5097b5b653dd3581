// The text area that replaces a line while it is corrected. It ends once: by a key that commits
// (and moves on), by Escape, or by losing the focus.
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useT } from "../i18n";
import { caretRange, createEditorSession, editorKeyAction, type Caret } from "./lineEditor";

export type LineEditorEnd =
  | { kind: "cancel" }
  /** `save` is the text to store, or null for none; `move` where editing goes next (null: it ends). */
  | { kind: "commit"; save: string | null; move: "next" | "previous" | null };

export interface LineEditorProps {
  /** The line's trimmed text. */
  text: string;
  caret: Caret;
  onEnd(end: LineEditorEnd): void;
}

/** Grows the area to its content so that it stays one line tall until the text wraps. */
function fitHeight(area: HTMLTextAreaElement): void {
  area.style.height = "auto";
  area.style.height = `${area.scrollHeight}px`;
}

export function LineEditor({ text, caret, onEnd }: LineEditorProps) {
  const t = useT();
  const areaRef = useRef<HTMLTextAreaElement>(null);
  const [session] = useState(() => createEditorSession(text));

  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    fitHeight(area);
    area.focus({ preventScroll: true });
    const { start, end } = caretRange(caret, area.value.length);
    area.setSelectionRange(start, end);
    // Only the first caret counts; the editor is remounted for another line.
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const area = event.currentTarget;
    const action = editorKeyAction({
      key: event.key,
      shiftKey: event.shiftKey,
      selectionStart: area.selectionStart,
      selectionEnd: area.selectionEnd,
      length: area.value.length,
    });
    if (action === "default" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    if (action === "cancel") {
      if (session.cancel()) onEnd({ kind: "cancel" });
      return;
    }
    const save = session.commit(area.value);
    if (save !== undefined) onEnd({ kind: "commit", save, move: action === "commitNext" ? "next" : "previous" });
  };

  return (
    <textarea
      ref={areaRef}
      className="line-editor"
      aria-label={t("editLine")}
      rows={1}
      defaultValue={text}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      spellCheck={false}
      onInput={(event) => fitHeight(event.currentTarget)}
      onKeyDown={onKeyDown}
      onBlur={(event) => {
        const save = session.commit(event.currentTarget.value);
        if (save !== undefined) onEnd({ kind: "commit", save, move: null });
      }}
    />
  );
}
