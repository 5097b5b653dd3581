// A component's copy of the sidebar's expanded flag: read from the page's storage once, flipped on
// every toggle event. Only the sidebar slot remembers the new value; the others follow it.
import { useEffect, useState } from "react";
import { readSidebarExpanded, TOGGLE_SIDEBAR_EVENT, writeSidebarExpanded } from "./sidebarState";

export function useSidebarFlag({ remember = false }: { remember?: boolean } = {}): boolean {
  const [expanded, setExpanded] = useState(() => readSidebarExpanded());
  useEffect(() => {
    const flip = () =>
      setExpanded((was) => {
        if (remember) writeSidebarExpanded(!was);
        return !was;
      });
    window.addEventListener(TOGGLE_SIDEBAR_EVENT, flip);
    return () => window.removeEventListener(TOGGLE_SIDEBAR_EVENT, flip);
  }, [remember]);
  return expanded;
}
