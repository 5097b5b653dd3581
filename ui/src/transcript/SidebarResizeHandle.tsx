// The strip on the sidebar's edge towards the content: dragging it resizes the sidebar, dragging
// it close to the window's left edge collapses the sidebar, a double click returns to the default
// width. The width is stored when the pointer is released.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { useT } from "../i18n";
import { MAX_SIDEBAR_WIDTH, MIN_SIDEBAR_WIDTH, sendToggleSidebar, writeSidebarWidth } from "./sidebarState";
import { beginResize, endResize, moveResize, resetSidebarWidth, startsResize, type ResizeDrag } from "./sidebarResize";

interface PageLook {
  cursor: string;
  userSelect: string;
}

export function SidebarResizeHandle({ width, onWidth }: { width: number; onWidth(width: number): void }) {
  const t = useT();
  const drag = useRef<ResizeDrag | null>(null);
  const look = useRef<PageLook | null>(null);
  const [dragging, setDragging] = useState(false);

  // While dragging, the whole page shows the column-resize cursor and selects no text.
  const takeOverPage = () => {
    const style = document.body.style;
    look.current = { cursor: style.cursor, userSelect: style.userSelect };
    style.cursor = "col-resize";
    style.userSelect = "none";
  };
  const giveBackPage = () => {
    if (!look.current) return;
    document.body.style.cursor = look.current.cursor;
    document.body.style.userSelect = look.current.userSelect;
    look.current = null;
  };

  // A handle that goes away mid-drag gives the page back its cursor and selection.
  useEffect(() => giveBackPage, []);

  const release = (event: PointerEvent<HTMLDivElement>) => {
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    drag.current = null;
    setDragging(false);
    giveBackPage();
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!startsResize(event.button)) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = beginResize(event.clientX, width);
    setDragging(true);
    takeOverPage();
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    const move = moveResize(drag.current, event.clientX);
    if (move.kind === "collapse") {
      // Nothing is stored: the next expansion comes back at the width from before the drag.
      release(event);
      sendToggleSidebar();
      return;
    }
    drag.current = move.drag;
    onWidth(move.width);
  };

  const onPointerEnd = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    const stored = endResize(drag.current);
    release(event);
    onWidth(stored);
    writeSidebarWidth(stored);
  };

  const onDoubleClick = () => {
    const reset = resetSidebarWidth();
    onWidth(reset);
    writeSidebarWidth(reset);
  };

  return (
    <div
      className="recents-resize-handle"
      role="separator"
      aria-orientation="vertical"
      aria-label={t("resizeSidebar")}
      aria-valuenow={Math.round(width)}
      aria-valuemin={MIN_SIDEBAR_WIDTH}
      aria-valuemax={MAX_SIDEBAR_WIDTH}
      data-dragging={dragging ? "" : undefined}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onLostPointerCapture={(event) => drag.current && onPointerEnd(event)}
      onDoubleClick={onDoubleClick}
    />
  );
}
