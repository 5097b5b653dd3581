// The auto-export settings as the settings dialog shows and edits them: the format chips, the
// summary line of the transcription section and the example next to "Next to each recording".
import type { MessageKey, MessageParams } from "../i18n";
import type { AutoExportSettings } from "../settings/settingsKeys";
import { exportFileName } from "./fileName";
import { formatExtension, isExportFormat, type ExportFormat } from "./formats";

/** The chips of the auto-export page, in their order, with the text each shows. */
export const autoExportChips: ReadonlyArray<{ id: ExportFormat; badge: string }> = [
  { id: "vtt", badge: "VTT" },
  { id: "srt", badge: "SRT" },
  { id: "normal", badge: "TXT" },
  { id: "md", badge: "MD" },
  { id: "json", badge: "JSON" },
  { id: "csv", badge: "CSV" },
  { id: "docx", badge: "DOCX" },
  { id: "pdf", badge: "PDF" },
  { id: "html", badge: "HTML" },
];

/** Adds a format at the end of the list or removes it; the last remaining format stays. */
export function toggleFormat(formats: readonly string[], format: ExportFormat): string[] {
  if (!formats.includes(format)) return [...formats, format];
  const rest = formats.filter((id) => id !== format);
  return rest.length > 0 ? rest : [...formats];
}

type Translate = (key: MessageKey, params?: MessageParams) => string;

/** "VTT, TXT · Next to each recording": the chosen formats and where their files go. */
export function autoExportSummaryLine(settings: AutoExportSettings, t: Translate): string {
  const formats = settings.formats
    .filter(isExportFormat)
    .map((id) => formatExtension(id).toUpperCase())
    .join(", ");
  const where =
    settings.destination === "beside"
      ? t("autoExportBeside")
      : settings.destination === "projects"
        ? t("autoExportProjects")
        : settings.folder || t("autoExportFolder");
  return t("autoExportSummaryLine", { formats, where });
}

const EXAMPLE_SOURCE = "interview.mp4";

/** "interview.mp4 → interview.vtt in the same folder", with the first chosen format's extension. */
export function besideExample(formats: readonly string[], t: Translate): string {
  const first = formats.find(isExportFormat) ?? "vtt";
  return t("autoExportBesideExample", { source: EXAMPLE_SOURCE, target: exportFileName(EXAMPLE_SOURCE, formatExtension(first)) });
}
