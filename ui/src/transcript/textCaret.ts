// Where the user clicked or selected inside a piece of shown text, in characters of that text, so
// that the field replacing it opens with the caret (or selection) at the same place.
import type { Caret } from "./lineEditor";

type CaretDocument = Document & {
  caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
  caretRangeFromPoint?: (x: number, y: number) => Range | null;
};

/** The number of characters of `element`'s text before a point (node, offset) inside it. */
function textOffset(element: Element, node: Node, offset: number): number {
  const range = element.ownerDocument.createRange();
  range.selectNodeContents(element);
  range.setEnd(node, offset);
  return range.toString().length;
}

/**
 * The selection when it lies inside `element`, else the caret at the given point when that point
 * is in the element's text; null when neither can be told.
 */
export function caretInElement(element: Element, point?: { x: number; y: number }): Caret | null {
  const selection = element.ownerDocument.defaultView?.getSelection();
  if (selection && selection.rangeCount > 0) {
    const range = selection.getRangeAt(0);
    if (element.contains(range.startContainer) && element.contains(range.endContainer)) {
      const start = textOffset(element, range.startContainer, range.startOffset);
      const end = textOffset(element, range.endContainer, range.endOffset);
      return { start, end };
    }
  }
  if (!point) return null;
  const doc = element.ownerDocument as CaretDocument;
  const position = doc.caretPositionFromPoint?.(point.x, point.y);
  if (position && element.contains(position.offsetNode)) {
    const at = textOffset(element, position.offsetNode, position.offset);
    return { start: at, end: at };
  }
  const range = doc.caretRangeFromPoint?.(point.x, point.y);
  if (range && element.contains(range.startContainer)) {
    const at = textOffset(element, range.startContainer, range.startOffset);
    return { start: at, end: at };
  }
  return null;
}
