// The `dragging` flag of files over the window, and the drop of files into the queue.
import { createContext, useContext, useEffect, useRef, useState } from "react";
import { listen, pageBridge } from "../shell";
import { browserPreviewDropText, DragCounter, droppedPaths, SHELL_DRAG_DROP, SHELL_DRAG_ENTER, SHELL_DRAG_LEAVE } from "./fileDrag";
import { showToast } from "./toasts";

export function useFileDrop(onDrop: (paths: string[]) => void): boolean {
  const [dragging, setDragging] = useState(false);
  const latestOnDrop = useRef(onDrop);
  latestOnDrop.current = onDrop;

  useEffect(() => {
    const counter = new DragCounter();
    const offShell = [
      listen(SHELL_DRAG_ENTER, () => setDragging(true)),
      listen(SHELL_DRAG_LEAVE, () => setDragging(false)),
      listen(SHELL_DRAG_DROP, (event) => {
        setDragging(false);
        const paths = droppedPaths(event.payload);
        if (paths.length > 0) latestOnDrop.current(paths);
      }),
    ];
    // Only the desktop front end hands dropped files to the page as paths.
    const shellTakesDrops = pageBridge().carrier === "webkit";
    const onEnter = (e: DragEvent) => {
      e.preventDefault();
      setDragging(counter.enter());
    };
    const onOver = (e: DragEvent) => e.preventDefault();
    const onLeave = (e: DragEvent) => {
      e.preventDefault();
      setDragging(counter.leave());
    };
    const onPageDrop = (e: DragEvent) => {
      e.preventDefault();
      setDragging(counter.drop());
      const file = e.dataTransfer?.files?.[0];
      if (file && !shellTakesDrops) {
        showToast({ kind: "info", title: browserPreviewDropText(file.name) });
      }
    };
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    window.addEventListener("drop", onPageDrop);
    return () => {
      for (const off of offShell) off();
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      window.removeEventListener("drop", onPageDrop);
    };
  }, []);

  return dragging;
}

/** The window's `dragging` flag for the screens inside the frame (the frame runs the one hook). */
export const FileDraggingContext = createContext(false);

export function useFileDragging(): boolean {
  return useContext(FileDraggingContext);
}
