// The recents sidebar: new transcription, saved transcripts, settings.
import { useState } from "react";
import { readSidebarWidth } from "../frame/sidebarState";
import { useT } from "../i18n";

export function RecentsSidebar() {
  const t = useT();
  const [width] = useState(() => readSidebarWidth());
  return (
    <nav className="recents-sidebar" aria-label={t("recents")} style={{ width }}>
      <div className="recents-sidebar-body" />
      <button
        type="button"
        className="btn btn-outline recents-settings"
        onClick={() => window.dispatchEvent(new CustomEvent("zuvo:open-settings", { detail: { scrollTo: null } }))}
      >
        {t("settings")}
      </button>
    </nav>
  );
}
