// Stand-ins for the screens that the frame places and that arrive with their own features: each
// carries the name and place of the component that will replace it.
import { useState } from "react";
import { useT } from "../i18n";
import { readSidebarWidth } from "./sidebarState";

export { HomeScreen } from "../home/HomeScreen";

/** The transcript page of the queue's selected job, with its queue list and batch bar. */
export function TranscriptPage({ jobId }: { jobId: string | null }) {
  return <section className="placeholder-screen transcript-page" data-job={jobId ?? undefined} />;
}

/** The media player of the selected job. */
export function MediaPlayer({ jobId }: { jobId: string }) {
  return <div className="media-player" data-job={jobId} />;
}

/** The recents sidebar: new transcription, saved transcripts, settings. */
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
