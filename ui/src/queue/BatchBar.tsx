// The batch bar at the top of the transcript page: the progress of a multi-file run and, once it
// ended, what the run did, with its exceptions, the export folder and a dismiss button.
import { useId, useState } from "react";
import { useLocale, useT } from "../i18n";
import { invoke } from "../shell";
import { CheckCircleIcon, CloseIcon, FolderIcon } from "../components/pageIcons";
import { batchBarWidth, batchExceptionLine, batchProgressText, batchSummaryCountsText, batchSummaryHeadline } from "./batchBar";
import type { BatchProgressState, BatchSummary } from "./queueState";
import { useSession } from "./SessionProvider";
import "./batchBar.css";

export function BatchBar() {
  const { queue } = useSession();
  if (queue.batch) return <BatchProgressBar batch={queue.batch} />;
  if (queue.batchSummary) return <BatchSummaryBar summary={queue.batchSummary} onDismiss={queue.dismissBatchSummary} />;
  return null;
}

function BatchProgressBar({ batch }: { batch: BatchProgressState }) {
  const t = useT();
  const locale = useLocale();
  const labelId = useId();
  return (
    <div className="batch-bar">
      <span id={labelId} className="batch-label">
        {t("batchLabel")}
      </span>
      <div
        className="batch-track"
        role="progressbar"
        aria-labelledby={labelId}
        aria-valuemin={0}
        aria-valuemax={batch.total}
        aria-valuenow={batch.done}
        aria-valuetext={t("batchProgress", { done: batch.done, total: batch.total })}
      >
        <div className="batch-fill" style={{ width: `${batchBarWidth(batch)}%` }} />
      </div>
      <span className="batch-text">{batchProgressText(batch, locale)}</span>
    </div>
  );
}

function BatchSummaryBar({ summary, onDismiss }: { summary: BatchSummary; onDismiss(): void }) {
  const t = useT();
  const locale = useLocale();
  const [detailsOpen, setDetailsOpen] = useState(false);
  const listId = useId();
  const headline = batchSummaryHeadline(summary, locale);
  const openFolder = () => {
    if (summary.folder) invoke("open_path", { path: summary.folder }).catch((error) => console.error("could not open the export folder:", error));
  };
  return (
    <section className="batch-bar batch-summary" aria-label={headline}>
      <CheckCircleIcon size={18} className="batch-summary-icon" />
      <div className="batch-summary-text">
        <div className="batch-summary-headline">{headline}</div>
        <div className="batch-summary-counts">
          {batchSummaryCountsText(summary, summary.transcribed, locale)}
          {summary.exceptions.length > 0 && (
            <>
              {" · "}
              <button
                type="button"
                className="batch-summary-toggle"
                aria-expanded={detailsOpen}
                aria-controls={detailsOpen ? listId : undefined}
                onClick={() => setDetailsOpen(!detailsOpen)}
              >
                {detailsOpen ? t("batchHideDetails") : t("batchShowDetails")}
              </button>
            </>
          )}
        </div>
        {detailsOpen && (
          <ul id={listId} className="batch-summary-exceptions">
            {summary.exceptions.map((exception, index) => (
              <li key={index}>{batchExceptionLine(exception)}</li>
            ))}
          </ul>
        )}
      </div>
      {summary.folder && (
        <button type="button" className="batch-summary-folder" onClick={openFolder}>
          <FolderIcon size={14} />
          {t("openFolder")}
        </button>
      )}
      <button type="button" className="icon-button batch-summary-dismiss" aria-label={t("dismiss")} title={t("dismiss")} onClick={onDismiss}>
        <CloseIcon size={14} />
      </button>
    </section>
  );
}
