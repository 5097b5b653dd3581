// The export dialog: format, options, live preview, Copy and Save.
import * as SwitchPrimitive from "@radix-ui/react-switch";
import * as ToggleGroup from "@radix-ui/react-toggle-group";
import * as Tooltip from "@radix-ui/react-tooltip";
import { lazy, Suspense, useCallback, useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { ModalDialog } from "../components/ModalDialog";
import { icon, type Icon } from "../components/icons";
import { showToast } from "../components/toasts";
import { useT } from "../i18n";
import { useExportOptions } from "../settings/preferences";
import type { ExportOptions, TextDirection } from "../settings/settingsKeys";
import { readSetting } from "../settings/typedSetting";
import { errorText } from "../shell/errors";
import { writeBinaryFile } from "../shell/exportServices";
import { openPath, saveFileDialog, type SaveDialogOptions } from "../shell/fileServices";
import { parentFolder, resolveDirectory, writeTextFile } from "../shell/fileServices";
import { writeClipboardText } from "../shell/frameServices";
import { renderExportFile } from "./exportFile";
import {
  canCopy,
  chosenFormat,
  contentOnOpen,
  formatButtons,
  hasExportContent,
  hasSummary,
  previewOptions,
  previewRows,
  previewStyle,
  previewText,
  saveProposal,
  timestampSwitch,
  type PreviewRow,
} from "./exportDialogRules";
import type { Segment, SpeakerNames } from "./types";
import "../components/switch.css";
import "./exportDialog.css";

/** What the dialog exports: one job's transcript and summary. */
export interface ExportSource {
  segments: readonly Segment[];
  summary: string | null;
  name: string;
  /** The job's media path (or the project's copy of it). */
  path: string;
  speakerNames: SpeakerNames;
}

/** The shell's services the dialog saves and copies with (replaced in tests). */
export interface ExportDialogServices {
  downloadsFolder(): Promise<string>;
  parentFolder(path: string): Promise<string>;
  saveDialog(options: SaveDialogOptions): Promise<string | null>;
  writeText(path: string, text: string): Promise<unknown>;
  writeBytes(path: string, bytes: Uint8Array): Promise<unknown>;
  copyText(text: string): Promise<unknown>;
  openPath(path: string): Promise<unknown>;
}

export const shellExportDialogServices: ExportDialogServices = {
  downloadsFolder: () => resolveDirectory("Download"),
  parentFolder: (path) => parentFolder(path),
  saveDialog: (options) => saveFileDialog(options),
  writeText: (path, text) => writeTextFile(path, text),
  writeBytes: (path, bytes) => writeBinaryFile(path, bytes),
  copyText: (text) => writeClipboardText(text),
  openPath: (path) => openPath(path),
};

export interface ExportDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  source: ExportSource;
  /** The writing direction for this export; starts as the transcript's. */
  direction: "ltr" | "rtl";
  onDirectionChange(direction: "ltr" | "rtl"): void;
  /** Called after a successful save (the page then closes the dialog). */
  onSaved(): void;
  services?: ExportDialogServices;
}

// The preview brings the syntax colouring and the Markdown renderer: loaded when a dialog first opens.
const ExportPreview = lazy(() => import("./ExportPreview").then((module) => ({ default: module.ExportPreview })));

const NO_PREVIEW: { text: string; rows: readonly PreviewRow[] } = { text: "", rows: [] };

const SunIcon = icon(
  <>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M6.34 17.66l-1.41 1.41M19.07 4.93l-1.41 1.41" />
  </>,
);
const MoonIcon = icon(<path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z" />);
const AlignStartIcon = icon(<path d="M4 6h16M4 12h10M4 18h13" />);
const AlignEndIcon = icon(<path d="M4 6h16M10 12h10M7 18h13" />);

function OptionRow({ label, labelId, children }: { label: string; labelId: string; children: ReactNode }) {
  return (
    <div className="export-option-row">
      <span id={labelId} className="export-option-label">
        {label}
      </span>
      <div className="export-option-control">{children}</div>
    </div>
  );
}

function IconChoice({ value, label, icon: ChoiceIcon }: { value: string; label: string; icon: Icon }) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <ToggleGroup.Item value={value} className="export-segment-item export-icon-item" aria-label={label}>
          <ChoiceIcon size={16} />
        </ToggleGroup.Item>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content className="export-tooltip" sideOffset={6}>
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

function SwitchRow({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled?: boolean; onChange(checked: boolean): void }) {
  const labelId = useId();
  return (
    <OptionRow label={label} labelId={labelId}>
      <SwitchPrimitive.Root className="toggle-switch" checked={checked} disabled={disabled} onCheckedChange={onChange} aria-labelledby={labelId}>
        <SwitchPrimitive.Thumb className="toggle-switch-thumb" />
      </SwitchPrimitive.Root>
    </OptionRow>
  );
}

export function ExportDialog({ open, onOpenChange, source, direction, onDirectionChange, onSaved, services = shellExportDialogServices }: ExportDialogProps) {
  const t = useT();
  const [options, setOptions] = useExportOptions();
  const changeOptions = useCallback((patch: Partial<ExportOptions>) => setOptions((current) => ({ ...current, ...patch })), [setOptions]);
  const [saving, setSaving] = useState(false);
  // A second click that lands before the page has drawn the disabled Save must not open a second dialog.
  const saveUnderWay = useRef(false);
  const contentId = useId();
  const themeId = useId();
  const directionId = useId();
  const format = chosenFormat(options);
  const summaryAvailable = hasSummary(source.summary);

  useEffect(() => {
    if (!open) return;
    const content = contentOnOpen(readSetting("transcript.exportOptions").content, source.summary);
    if (content) changeOptions({ content });
  }, [open, source.summary, changeOptions]);

  const summary = (source.summary ?? "").trim();
  const speakerLabel = t("speakerPrefix");
  const render = useMemo(
    () => previewOptions(options, source, direction, speakerLabel),
    [options, source, direction, speakerLabel],
  );
  // The page keeps the dialog mounted while closed and renders it on every change of its own: the
  // preview is built only while the dialog is open (a closing dialog fades out with its last one).
  const lastPreview = useRef(NO_PREVIEW);
  const preview = useMemo(() => {
    if (!open) return lastPreview.current;
    try {
      // The documents' preview is drawn from rows and offers no Copy: their page text would go unused.
      const text = canCopy(format) ? previewText(format, source.segments, summary, render) : "";
      return { text, rows: previewRows(format, text, source.segments, summary, render) };
    } catch (error) {
      console.error("could not render the export preview:", error);
      return NO_PREVIEW;
    }
  }, [open, format, source.segments, summary, render]);
  lastPreview.current = preview;
  const timestamps = timestampSwitch(format, options.showTimestamps);

  const copy = async () => {
    try {
      await services.copyText(preview.text);
      showToast({ kind: "success", title: t("exportCopied") });
    } catch (error) {
      console.error("could not copy the export:", errorText(error));
    }
  };

  const save = async () => {
    if (!hasExportContent(source) || saveUnderWay.current) return;
    saveUnderWay.current = true;
    setSaving(true);
    let target: string | null = null;  // the chosen path, which the error names once there is one
    try {
      let folder: string | null = null;
      try {
        folder = await services.downloadsFolder();
      } catch {
        folder = await services.parentFolder(source.path).catch(() => null);
      }
      const proposal = saveProposal(source.name, format, folder);
      const chosen = await services.saveDialog(proposal.dialog);
      if (chosen === null) return;
      target = chosen;
      const content = await renderExportFile(format, source.segments, summary, render, { transcript: t("exportTranscript"), summary: t("exportSummary") });
      if (content.kind === "bytes") await services.writeBytes(chosen, content.bytes);
      else await services.writeText(chosen, content.text);
      showToast({
        kind: "success",
        title: t("saveSuccess"),
        description: proposal.fileName,
        action: {
          label: t("showInFolder"),
          onClick: () => void services.openPath(chosen).catch((error) => console.error("could not show the export:", errorText(error))),
        },
      });
      if (content.kind === "bytes" && content.undrawable?.length) {
        // The file is written all the same: the user learns what it lacks and may change the text.
        showToast({ kind: "warning", title: t("pdfUndrawableCharacters", { characters: content.undrawable.join(" ") }), duration: Infinity });
      }
      onSaved();
    } catch (error) {
      // The dialog stays open; the user may try again.
      console.error("could not save the export:", errorText(error));
      showToast({ kind: "error", title: t("error"), description: t("exportSaveFailed", { name: target ?? saveProposal(source.name, format, null).fileName, error: errorText(error) }) });
    } finally {
      saveUnderWay.current = false;
      setSaving(false);
    }
  };

  const described = formatButtons.find((button) => button.id === format)!;
  return (
    <ModalDialog open={open} onOpenChange={onOpenChange} title={t("exportDialogTitle")} description={t("exportDialogDescription")} className="export-dialog">
      <div className="export-columns">
        <div className="export-settings">
          <section className="export-section" aria-labelledby={`${contentId}-format`}>
            <h3 id={`${contentId}-format`} className="export-section-title">
              {t("format")}
            </h3>
            <ToggleGroup.Root
              type="single"
              className="export-formats"
              aria-labelledby={`${contentId}-format`}
              value={format}
              onValueChange={(value) => {
                if (value) changeOptions({ format: value });
              }}
            >
              {formatButtons.map((button) => (
                <ToggleGroup.Item key={button.id} value={button.id} className="export-format">
                  <span className="export-format-badge" aria-hidden="true">
                    {button.badge}
                  </span>
                  <span className="export-format-label">{t(button.label)}</span>
                </ToggleGroup.Item>
              ))}
            </ToggleGroup.Root>
            <p className="export-format-description">{t(described.description)}</p>
          </section>
          <section className="export-section" aria-labelledby={`${contentId}-options`}>
            <h3 id={`${contentId}-options`} className="export-section-title">
              {t("exportOptions")}
            </h3>
            <div className="export-options">
              <OptionRow label={t("exportContent")} labelId={contentId}>
                <ToggleGroup.Root
                  type="single"
                  className="export-segmented"
                  aria-labelledby={contentId}
                  value={options.content}
                  onValueChange={(value) => {
                    if (value === "transcript" || value === "summary") changeOptions({ content: value });
                  }}
                >
                  <ToggleGroup.Item value="transcript" className="export-segment-item">
                    {t("exportTranscript")}
                  </ToggleGroup.Item>
                  <ToggleGroup.Item value="summary" className="export-segment-item" disabled={!summaryAvailable}>
                    {t("exportSummary")}
                  </ToggleGroup.Item>
                </ToggleGroup.Root>
              </OptionRow>
              <OptionRow label={t("theme")} labelId={themeId}>
                <ToggleGroup.Root
                  type="single"
                  className="export-segmented"
                  aria-labelledby={themeId}
                  value={render.theme}
                  onValueChange={(value) => {
                    if (value === "light" || value === "dark") changeOptions({ theme: value });
                  }}
                >
                  <IconChoice value="light" label={t("light")} icon={SunIcon} />
                  <IconChoice value="dark" label={t("dark")} icon={MoonIcon} />
                </ToggleGroup.Root>
              </OptionRow>
              <OptionRow label={t("textDirection")} labelId={directionId}>
                <ToggleGroup.Root
                  type="single"
                  className="export-segmented"
                  aria-labelledby={directionId}
                  value={direction}
                  onValueChange={(value) => {
                    if (value === "ltr" || value === "rtl") onDirectionChange(value as TextDirection);
                  }}
                >
                  <IconChoice value="ltr" label="LTR" icon={AlignStartIcon} />
                  <IconChoice value="rtl" label="RTL" icon={AlignEndIcon} />
                </ToggleGroup.Root>
              </OptionRow>
              <SwitchRow
                label={t("showTimestamps")}
                checked={timestamps.checked}
                disabled={timestamps.locked}
                onChange={(checked) => changeOptions({ showTimestamps: checked })}
              />
              <SwitchRow label={t("showSpeakers")} checked={options.showSpeakers} onChange={(checked) => changeOptions({ showSpeakers: checked })} />
            </div>
          </section>
        </div>
        <section className="export-section export-preview-column" aria-labelledby={`${contentId}-preview`}>
          <h3 id={`${contentId}-preview`} className="export-section-title">
            {t("exportPreview")}
          </h3>
          <Suspense fallback={<div className="export-preview" />}>
            <ExportPreview
              key={format}
              rows={preview.rows}
              style={previewStyle(format)}
              theme={render.theme}
              direction={direction}
              label={t("exportPreviewAriaLabel")}
            />
          </Suspense>
        </section>
      </div>
      <div className="modal-footer export-footer">
        {canCopy(format) ? (
          <button type="button" className="btn btn-outline" onClick={() => void copy()}>
            {t("exportCopy")}
          </button>
        ) : null}
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>
          {t("exportSave")}
        </button>
      </div>
    </ModalDialog>
  );
}
