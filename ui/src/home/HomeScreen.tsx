// The home screen: shown while the queue is empty. The three ways of bringing audio in (a file drop
// zone, the record panel, the link panel) and the options every later transcription uses.
import * as Tooltip from "@radix-ui/react-tooltip";
import { useId, type ReactNode } from "react";
import { useCrossFade } from "../components/useCrossFade";
import { useFileDragging } from "../components/useFileDrop";
import { useT } from "../i18n";
import { LinkPanel } from "../queue/LinkPanel";
import { useLinkSession } from "../queue/useLinkSession";
import { useSession } from "../queue/SessionProvider";
import "./home.css";
import { FileIcon, LinkIcon, RecordIcon, SpinnerIcon, UploadIcon } from "../components/homeIcons";
import { panelAfterClick, setPanel, usePanel, useRecordingActive, type InputPanel } from "../queue/inputPanel";
import { RecordPanel } from "./RecordPanel";
import { TranscriptionOptionsRow } from "../queue/TranscriptionOptionsRow";

/** Same words in every display language: it is the product's line, not a message. */
const TAGLINE = "Escucha. Entiende. Resume.";

export function HomeScreen() {
  const t = useT();
  const headingId = useId();
  return (
    <section className="home-screen" aria-labelledby={headingId}>
      <div className="home-column">
        {/* The screen's heading for screen readers; the tagline stands where a title would be seen. */}
        <h1 id={headingId} className="visually-hidden">
          {t("newTranscription")}
        </h1>
        <p className="home-tagline" lang="es">
          {TAGLINE}
        </p>
        <InputPanelSwitch />
        <PanelArea />
        <TranscriptionOptionsRow />
      </div>
    </section>
  );
}

export function InputPanelSwitch() {
  const t = useT();
  const panel = usePanel();
  const recording = useRecordingActive();
  const { switchToLinkTab } = useLinkSession();
  const buttons: Array<{ id: InputPanel; label: string; Icon: typeof FileIcon }> = [
    { id: "none", label: t("fromFile"), Icon: FileIcon },
    { id: "record", label: t("record"), Icon: RecordIcon },
    { id: "link", label: t("fromLink"), Icon: LinkIcon },
  ];
  return (
    <div className="input-panel-switch" role="group">
      {buttons.map(({ id, label, Icon }) => (
        <Tooltip.Root key={id}>
          <Tooltip.Trigger asChild>
            <button
              type="button"
              className="input-panel-button"
              aria-label={label}
              aria-pressed={panel === id}
              onClick={() => {
                const next = panelAfterClick(panel, id, recording);
                if (!next) return;
                setPanel(next);
                // Picking the link panel installs the download tool on first use, else looks for updates.
                if (next === "link") void switchToLinkTab().catch((err: unknown) => console.error("Link panel set-up failed:", err));
              }}
            >
              <Icon size={18} />
            </button>
          </Tooltip.Trigger>
          <Tooltip.Portal>
            <Tooltip.Content className="tooltip" side="bottom" sideOffset={6}>
              {label}
            </Tooltip.Content>
          </Tooltip.Portal>
        </Tooltip.Root>
      ))}
    </div>
  );
}

/** The current panel; the old one fades out before the new one fades in. */
function PanelArea() {
  const { shown, phase, onAnimationEnd } = useCrossFade(usePanel(), "still");

  let content: ReactNode;
  if (shown === "none") content = <FileDropZone />;
  else content = <div className="home-panel-box">{shown === "record" ? <RecordPanel /> : <LinkPanel />}</div>;
  return (
    <div className="home-panel-area">
      <div className="home-panel" data-phase={phase} onAnimationEnd={onAnimationEnd}>
        {content}
      </div>
    </div>
  );
}

export function FileDropZone() {
  const t = useT();
  const { browse, collectingFolder } = useSession();
  const dragging = useFileDragging();
  const onClick = () => {
    browse()
      .then((picked) => {
        if (picked) setPanel("none");
      })
      .catch((error) => console.error("could not queue the picked files:", error));
  };
  return (
    <button
      type="button"
      className="file-drop-zone"
      data-dragging={dragging ? "" : undefined}
      aria-busy={collectingFolder}
      onClick={onClick}
    >
      <span className="aurora" aria-hidden="true" />
      <span className="file-drop-badge" aria-hidden="true">
        {collectingFolder ? <SpinnerIcon size={22} className="home-spinner" /> : <UploadIcon size={22} />}
      </span>
      <span className="file-drop-heading">{t("dropFilesHere")}</span>
      <span className="file-drop-line">{t("orClickToBrowse")}</span>
    </button>
  );
}
