// The visible frame of the main window: the recents sidebar slot, the floating sidebar toggle, the
// header strip, the content that follows the session mode, the drop overlay and the bottom bar.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type RefObject } from "react";
import { textDirection, t as translate, useLocale, useT } from "../../i18n";
import { isCrashedRecently, renameCrashFile, showMessage, toggleMaximizeWindow } from "../../shell/frameServices";
import { CloseGuard } from "./CloseGuard";
import "./frame.css";
import "../../components/theme.css";
import { useFrameSession, type SessionMode } from "../../queue/frameSession";
import { PanelLeftIcon } from "../../components/icons";
import { SettingsDialog } from "../settings/SettingsDialog";
import { HomeScreen, MediaPlayer, RecentsSidebar, RecordingBar, TranscriptPage } from "./screens";
import { sendToggleSidebar, shouldAutoCollapse } from "../../transcript/sidebarState";
import { setPanel, useRecordingActive } from "../../queue/inputPanel";
import { useCrossFade } from "../../components/useCrossFade";
import { useSidebarFlag } from "../../transcript/useSidebarFlag";
import { FileDraggingContext, useFileDrop } from "../../components/useFileDrop";
import { useToastArea } from "./useToastArea";

/** True from the first effect on: nothing animates at the first render. */
function useAfterFirstRender(): boolean {
  const [after, setAfter] = useState(false);
  useEffect(() => {
    const id = requestAnimationFrame(() => setAfter(true));
    return () => cancelAnimationFrame(id);
  }, []);
  return after;
}

function FloatingSidebarToggle({ updateAvailable }: { updateAvailable: boolean }) {
  const t = useT();
  // Reads the remembered flag once; the sidebar slot is the one that writes it.
  const expanded = useSidebarFlag();
  const flagUpdate = updateAvailable && !expanded;
  const label = flagUpdate ? t("updateAvailableOpenRecents") : t("toggleRecents");
  return (
    <button type="button" className="sidebar-toggle" aria-label={label} title={label} onClick={sendToggleSidebar}>
      <PanelLeftIcon size={18} strokeWidth={1.75} />
      {flagUpdate && <span className="sidebar-toggle-dot" aria-hidden="true" />}
    </button>
  );
}

/**
 * The first stop of the Tab key: shown only while focused, it moves the focus past the sidebar to
 * the main content.
 */
function SkipToContent({ content }: { content: RefObject<HTMLElement | null> }) {
  const t = useT();
  return (
    <a
      className="skip-link"
      href="#main-content"
      onClick={(event) => {
        // Focus, not navigation: the address's fragment belongs to the settings dialog.
        event.preventDefault();
        content.current?.focus();
      }}
    >
      {t("skipToContent")}
    </a>
  );
}

function SidebarSlot({ expanded, animate }: { expanded: boolean; animate: boolean }) {
  const inner = useRef<HTMLDivElement>(null);
  const [naturalWidth, setNaturalWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = inner.current;
    if (!el) return;
    const measure = () => setNaturalWidth(el.offsetWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return (
    <div
      className="sidebar-slot"
      data-expanded={expanded}
      data-animate={animate}
      inert={!expanded}
      aria-hidden={!expanded}
      style={{ width: expanded ? (naturalWidth ?? "auto") : 0 }}
    >
      <div ref={inner} className="sidebar-slot-inner">
        <RecentsSidebar />
      </div>
    </div>
  );
}

type View = "home" | "work";
const viewOf = (mode: SessionMode): View => (mode === "idle" ? "home" : "work");
/** The content by session mode; the outgoing view leaves before the incoming one enters. */
function SessionContent({ mode, selectedJobId }: { mode: SessionMode; selectedJobId: string | null }) {
  const { shown, phase, onAnimationEnd } = useCrossFade(viewOf(mode), "first");

  return (
    <div className="content-view" data-view={shown} data-phase={phase} onAnimationEnd={onAnimationEnd}>
      {shown === "home" ? <HomeScreen /> : <TranscriptPage jobId={selectedJobId} />}
    </div>
  );
}

function DropOverlay({ visible }: { visible: boolean }) {
  const t = useT();
  return (
    <div className="drop-overlay" data-visible={visible} aria-hidden={!visible}>
      <span>{t("dropToAddToQueue")}</span>
    </div>
  );
}

/** At mount of the session: announce a recent crash once (the marker is moved aside at once). */
function useSessionStart(): void {
  useEffect(() => {
    isCrashedRecently()
      .then((crashed) => {
        if (!crashed) return;
        void showMessage(translate("crashedRecently")).catch((err) => console.error("failed to show the crash notice:", err));
        return renameCrashFile();
      })
      .catch((err) => console.error("crash notice:", err));
  }, []);
}

export function MainFrame() {
  const session = useFrameSession();
  const locale = useLocale();
  const expanded = useSidebarFlag({ remember: true });
  const animate = useAfterFirstRender();
  const content = useRef<HTMLElement>(null);
  const column = useRef<HTMLDivElement>(null);
  const bottomBar = useRef<HTMLElement>(null);
  useToastArea({ column, content, bottomBar }, textDirection(locale));
  // Dropped media go to the queue whatever is shown, and the home screen goes back to its drop zone.
  const dragging = useFileDrop((paths) => {
    setPanel("none");
    session.onFilesDropped(paths);
  });
  useSessionStart();
  // The home screen keeps the record panel while a recording runs; every other view gets its Stop here.
  const recording = useRecordingActive();

  // Collapse the sidebar once when the queue grows past one job.
  const jobCount = session.jobs.length;
  const previousJobCount = useRef(jobCount);
  useEffect(() => {
    if (shouldAutoCollapse(previousJobCount.current, jobCount, expanded)) sendToggleSidebar();
    previousJobCount.current = jobCount;
    // `expanded` is read at the moment the count changes, not followed.
  }, [jobCount]);

  const onHeaderDoubleClick = (e: MouseEvent) => {
    if (e.target === e.currentTarget) void toggleMaximizeWindow().catch(() => {});
  };

  return (
    <div className="main-frame">
      <SkipToContent content={content} />
      <CloseGuard />
      <SettingsDialog />
      <FloatingSidebarToggle updateAvailable={session.updateAvailable} />
      <div className="frame-row" dir="ltr">
        <SidebarSlot expanded={expanded} animate={animate} />
        <div ref={column} className="main-column" dir={textDirection(locale)}>
          <header className="header-strip" onDoubleClick={onHeaderDoubleClick}>
            {recording && session.mode !== "idle" && <RecordingBar />}
          </header>
          <main ref={content} id="main-content" className="content-area" tabIndex={-1}>
            <FileDraggingContext.Provider value={dragging}>
              <SessionContent mode={session.mode} selectedJobId={session.selectedJobId} />
            </FileDraggingContext.Provider>
            <DropOverlay visible={dragging && session.mode !== "idle"} />
          </main>
          <footer ref={bottomBar} className="bottom-bar">
            {session.selectedJobId !== null && <MediaPlayer key={session.selectedJobId} jobId={session.selectedJobId} />}
          </footer>
        </div>
      </div>
    </div>
  );
}
