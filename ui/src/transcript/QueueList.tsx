// The queue list beside the transcript: every job of the queue with its state; a click shows it.
import { useId } from "react";
import { useLocale, useT } from "../i18n";
import type { TranscriptionJob } from "../queue/queueState";
import { useSession } from "../queue/SessionProvider";
import { AlertIcon, CancelledIcon, CheckIcon, CloseIcon, SpinnerIcon } from "../components/pageIcons";
import { queueHeading, rowProgressWidth, rowStatus } from "./queueList";

function StatusSymbol({ status }: { status: TranscriptionJob["status"] }) {
  switch (status) {
    case "running":
      return <SpinnerIcon size={14} className="queue-row-symbol queue-spin" data-status={status} />;
    case "done":
      return <CheckIcon size={14} className="queue-row-symbol" data-status={status} />;
    case "error":
      return <AlertIcon size={14} className="queue-row-symbol" data-status={status} />;
    case "cancelled":
      return <CancelledIcon size={14} className="queue-row-symbol" data-status={status} />;
    case "queued":
      return <span className="queue-row-symbol queue-row-dot" aria-hidden="true" />;
  }
}

function QueueRow({ job, selected, active }: { job: TranscriptionJob; selected: boolean; active: boolean }) {
  const t = useT();
  const locale = useLocale();
  const { queue } = useSession();
  const statusId = useId();
  const status = rowStatus(job, locale);
  const running = job.status === "running";
  return (
    <li className="queue-row" data-selected={selected} data-status={job.status}>
      <button
        type="button"
        className="queue-row-select"
        aria-current={selected ? "true" : undefined}
        aria-describedby={statusId}
        onClick={() => queue.selectJob(job.id)}
      >
        <StatusSymbol status={job.status} />
        <span className="queue-row-name" title={job.name}>
          {job.name}
        </span>
      </button>
      {running && active && (
        <button
          type="button"
          className="icon-button queue-row-cancel"
          aria-label={t("cancel")}
          title={t("cancel")}
          disabled={queue.isAborting}
          onClick={queue.cancelCurrent}
        >
          <CloseIcon size={12} />
        </button>
      )}
      <div id={statusId} className="queue-row-status" data-tone={status.tone}>
        {status.text}
      </div>
      {running && (
        <div
          className="queue-row-bar"
          role="progressbar"
          aria-label={job.name}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(job.progress)}
        >
          <div className="queue-row-fill" style={{ width: `${rowProgressWidth(job)}%` }} />
        </div>
      )}
    </li>
  );
}

/** Cancel while the queue runs; Aborting (disabled) once cancelling. */
export function CancelQueueButton({ className }: { className: string }) {
  const t = useT();
  const { queue } = useSession();
  if (!queue.running) return null;
  return (
    <button type="button" className={className} disabled={queue.isAborting} onClick={queue.cancelAll}>
      {queue.isAborting ? t("aborting") : t("cancel")}
    </button>
  );
}

export function QueueList() {
  const locale = useLocale();
  const { queue } = useSession();
  const headingId = useId();
  return (
    <aside className="queue-list" aria-labelledby={headingId}>
      <div className="queue-list-head">
        <h2 id={headingId} className="queue-list-heading">
          {queueHeading(queue.jobs.length, queue.batch, locale)}
        </h2>
        <CancelQueueButton className="queue-list-cancel" />
      </div>
      <ul className="queue-list-rows">
        {queue.jobs.map((job) => (
          <QueueRow key={job.id} job={job} selected={job.id === queue.selectedId} active={job.id === queue.activeId} />
        ))}
      </ul>
    </aside>
  );
}
