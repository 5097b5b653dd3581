// The home screen's "From link" panel: addresses typed or pasted into a field, collected in a list,
// then downloaded one at a time with yt-dlp and queued for transcription. Links are shown as text.
import type { ClipboardEvent, KeyboardEvent, ReactNode } from "react";
import { CloseIcon } from "../components/icons";
import { LinkIcon } from "../components/homeIcons";
import { useT } from "../i18n";
import { PlusIcon } from "../components/pageIcons";
import { pasteAddsToList } from "./links";
import type { LinkSession } from "./linkSession";
import { useLinkSession } from "./useLinkSession";
import "./linkPanel.css";

// Simple marks of the best-known sources; each is named by its tooltip.
const sources: Array<{ name: string; mark: ReactNode }> = [
  {
    name: "YouTube",
    mark: (
      <>
        <rect x="2" y="5" width="20" height="14" rx="4" fill="currentColor" />
        <path d="M10 9l5 3-5 3z" fill="var(--background)" />
      </>
    ),
  },
  {
    name: "TikTok",
    mark: <path d="M14 3v11.5a3.5 3.5 0 1 1-3.5-3.5M14 3c.5 2.5 2.5 4.5 5 4.5" fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" />,
  },
  {
    name: "Instagram",
    mark: (
      <>
        <rect x="3" y="3" width="18" height="18" rx="5" fill="none" stroke="currentColor" strokeWidth="2" />
        <circle cx="12" cy="12" r="4" fill="none" stroke="currentColor" strokeWidth="2" />
        <circle cx="17.3" cy="6.7" r="1.2" fill="currentColor" />
      </>
    ),
  },
  {
    name: "X",
    mark: <path d="M4 4l16 16M20 4L4 20" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round" />,
  },
  {
    name: "Facebook",
    mark: <path d="M14 21v-8h3l.5-3.5H14V7.6c0-1 .3-1.7 1.8-1.7h1.8V2.8A24 24 0 0 0 15 2.7c-2.6 0-4.3 1.6-4.3 4.4v2.4H8V13h2.7v8z" fill="currentColor" />,
  },
];

function Sources() {
  const t = useT();
  return (
    <div className="link-sources">
      <span className="link-sources-caption">{t("worksWith")}</span>
      <div className="link-sources-marks">
        {sources.map(({ name, mark }) => (
          <svg key={name} role="img" aria-label={name} viewBox="0 0 24 24" width="18" height="18">
            <title>{name}</title>
            {mark}
          </svg>
        ))}
        <span className="link-sources-more">{t("moreSources")}</span>
      </div>
    </div>
  );
}

function Downloading({ link }: { link: LinkSession }) {
  const t = useT();
  const percent = link.ytdlpProgress ?? 0;
  const { batch } = link;
  return (
    <div className="link-panel link-panel-downloading" role="status">
      <div className="link-pulse" aria-hidden="true">
        <LinkIcon strokeWidth={2} />
      </div>
      <div className="link-progress-head">
        <span>{t("downloading", { progress: percent })}</span>
        <span className="link-progress-value" aria-hidden="true">{percent > 0 ? `${percent}%` : "—"}</span>
      </div>
      <div className="link-progress-track" role="progressbar" aria-label={t("downloading", { progress: percent })} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent > 0 ? percent : undefined}>
        {percent > 0 ? <div className="link-progress-bar" style={{ width: `${percent}%` }} /> : <div className="link-progress-sweep" />}
      </div>
      {batch ? (
        <p className="link-current">
          {batch.total > 1 ? <span className="link-of-total">{t("linkOfTotal", { current: batch.index + 1, total: batch.total })}</span> : null}
          <bdi dir="ltr" className="link-text">{batch.url}</bdi>
        </p>
      ) : null}
      <button type="button" className="link-button link-cancel" onClick={link.cancelYtDlpDownload}>
        {t("cancel")}
      </button>
    </div>
  );
}

function LinkEditor({ link }: { link: LinkSession }) {
  const t = useT();
  const pending = link.pendingLinks.length;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void link.downloadAudio();
  };
  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const pasted = event.clipboardData.getData("text/plain");
    if (!pasteAddsToList(pasted)) return;
    event.preventDefault();
    link.queuePastedLinks(pasted);
  };

  return (
    <div className="link-panel">
      <div className="link-field">
        <input
          type="text"
          inputMode="url"
          spellCheck={false}
          autoComplete="off"
          dir="ltr"
          aria-label={link.queuedLinks.length > 0 ? t("pasteAnotherLink") : t("pasteMediaLink")}
          placeholder={link.queuedLinks.length > 0 ? t("pasteAnotherLink") : t("pasteMediaLink")}
          value={link.audioUrl}
          onChange={(event) => link.setAudioUrl(event.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        {link.audioUrl !== "" ? (
          <button type="button" className="link-add" aria-label={t("addLink")} title={t("addLink")} onClick={() => link.queueLinks()}>
            <PlusIcon />
          </button>
        ) : null}
      </div>
      <button type="button" className="link-button link-transcribe" disabled={pending === 0} onClick={() => void link.downloadAudio()}>
        {t("transcribe")}
        {pending > 1 ? <span className="link-badge">{pending}</span> : null}
      </button>
      {link.queuedLinks.length > 0 ? (
        <ul className="link-list">
          {link.queuedLinks.map((url) => (
            <li key={url} className="link-entry">
              <LinkIcon className="link-entry-icon" strokeWidth={2} />
              <bdi dir="ltr" className="link-text">{url}</bdi>
              <button type="button" className="link-remove" aria-label={t("removeLink")} title={t("removeLink")} onClick={() => link.removeQueuedLink(url)}>
                <CloseIcon size={14} />
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <Sources />
    </div>
  );
}

export function LinkPanel() {
  const link = useLinkSession();
  return link.downloadingAudio ? <Downloading link={link} /> : <LinkEditor link={link} />;
}
