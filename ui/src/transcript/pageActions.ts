// The rules of the transcript page's header: what can be exported or searched, how the
// auto-export item reads, and the export content the dialog starts from.
import { contentOnOpen } from "../export/exportDialogRules";
import { t } from "../i18n";
import type { AutoExportSettings, ExportContent } from "../settings/settingsKeys";
import type { TranscriptionJob } from "../queue/queueState";

/** A job can be exported once it has lines or a summary. */
export function canExport(job: Pick<TranscriptionJob, "segments" | "summary"> | null): boolean {
  return job !== null && (job.segments.length > 0 || !!job.summary);
}

/** Only lines can be searched. */
export function canSearch(job: Pick<TranscriptionJob, "segments"> | null): boolean {
  return job !== null && job.segments.length > 0;
}

/** "On · TXT, VTT" while the automatic export is on (the plain format reads TXT), else "Off". */
export function autoExportState(settings: Pick<AutoExportSettings, "enabled" | "formats">, locale?: string): string {
  if (!settings.enabled) return t("autoExportOff", undefined, locale);
  const formats = settings.formats.map((format) => (format === "normal" ? "TXT" : format.toUpperCase())).join(", ");
  return `${t("autoExportOn", undefined, locale)} · ${formats}`;
}

/**
 * The export content to store before the dialog opens, by the dialog's own rule: a job without a
 * summary can only export its transcript, so any other stored choice becomes "transcript"; null
 * when nothing changes.
 */
export function contentBeforeExport(job: Pick<TranscriptionJob, "summary">, stored: ExportContent): ExportContent | null {
  return contentOnOpen(stored, job.summary ?? null);
}
