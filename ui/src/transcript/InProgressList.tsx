// The sidebar's "In progress" rows: the queue's jobs that have no project yet, each a button that
// selects it, with its status and, while it runs, a thin progress bar.
import { useId } from "react";
import { useLocale, useT } from "../i18n";
import type { TranscriptionJob } from "../queue/queueState";
import { inProgressBarWidth, inProgressStatus } from "./recents";
import { SpinnerIcon } from "./recentsIcons";

export function InProgressList({
  jobs,
  selectedId,
  onSelect,
}: {
  jobs: readonly TranscriptionJob[];
  selectedId: string | null;
  onSelect(id: string): void;
}) {
  const t = useT();
  const locale = useLocale();
  const headingId = useId();
  return (
    <section className="recents-section" aria-labelledby={headingId}>
      <h2 id={headingId} className="recents-heading">
        {t("inProgress")}
      </h2>
      <ul className="recents-jobs" aria-labelledby={headingId}>
        {jobs.map((job) => {
          const status = inProgressStatus(job, locale);
          const bar = inProgressBarWidth(job);
          return (
            <li key={job.id}>
              <button
                type="button"
                className="recents-row-button recents-job"
                aria-current={job.id === selectedId ? "true" : undefined}
                title={job.name}
                onClick={() => onSelect(job.id)}
              >
                <span className="recents-row-name">{job.name}</span>
                {status && (
                  <span className="recents-row-meta" data-status={job.status}>
                    {status.spinner && <SpinnerIcon size={12} className="recents-spinner" />}
                    <span className="recents-row-meta-text">{status.text}</span>
                  </span>
                )}
                {bar !== null && (
                  <span className="recents-progress" aria-hidden="true">
                    <span className="recents-progress-fill" style={{ width: `${bar}%` }} />
                  </span>
                )}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
