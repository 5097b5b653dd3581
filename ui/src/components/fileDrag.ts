// Following files dragged over the window: the shell's drop event carries the files' paths; the
// page's own drag events drive the `dragging` flag. A drop that reaches the page with files means
// the shell did not take it (the browser front end): the page can't read such files from disk.

export const SHELL_DRAG_ENTER = "window://drag-enter";
export const SHELL_DRAG_LEAVE = "window://drag-leave";
export const SHELL_DRAG_DROP = "window://drag-drop";

/** The page's drag counter: nested elements send an enter before the previous leave. */
export class DragCounter {
  private depth = 0;
  enter(): boolean {
    this.depth += 1;
    return true;
  }
  /** Answers whether something is still dragged over the page. */
  leave(): boolean {
    this.depth = Math.max(0, this.depth - 1);
    return this.depth > 0;
  }
  drop(): boolean {
    this.depth = 0;
    return false;
  }
}

export function browserPreviewDropText(fileName: string): string {
  return `Browser preview can't read “${fileName}” from disk. Use Browse to pick a file.`;
}

/** The paths of the shell's drop payload; nothing for a malformed one. */
export function droppedPaths(payload: unknown): string[] {
  const paths = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
}
