// The recents list is one stop of the Tab key: inside it the arrow keys move between rows (up,
// down, Home, End) and between a row's open button and its actions button (start and end side).

export type RecentColumn = "open" | "actions";

export interface RecentFocus {
  row: number;
  column: RecentColumn;
}

/** Where a key pressed on a row's button moves the focus; null for keys the list leaves alone. */
export function recentsKeyMove(key: string, at: RecentFocus, rowCount: number, rtl: boolean): RecentFocus | null {
  if (rowCount <= 0) return null;
  const last = rowCount - 1;
  switch (key) {
    case "ArrowDown":
      return { row: Math.min(at.row + 1, last), column: at.column };
    case "ArrowUp":
      return { row: Math.max(at.row - 1, 0), column: at.column };
    case "Home":
      return { row: 0, column: at.column };
    case "End":
      return { row: last, column: at.column };
    case "ArrowRight":
      return { row: at.row, column: rtl ? "open" : "actions" };
    case "ArrowLeft":
      return { row: at.row, column: rtl ? "actions" : "open" };
    default:
      return null;
  }
}

/**
 * The row whose open button is the list's one tab stop: the row last focused while it still
 * exists, else the active project's row, else the first.
 */
export function tabStopRow(lastFocused: number | null, activeRow: number, rowCount: number): number {
  if (lastFocused !== null && lastFocused >= 0 && lastFocused < rowCount) return lastFocused;
  if (activeRow >= 0 && activeRow < rowCount) return activeRow;
  return 0;
}
