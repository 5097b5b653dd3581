// The transcript page: the selected job of the queue with its header, queue list and batch bar.
// The page owns the search text, the tab and the view options that the transcript column uses.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import * as Popover from "@radix-ui/react-popover";
import * as SwitchPrimitive from "@radix-ui/react-switch";
import * as Tooltip from "@radix-ui/react-tooltip";
import { useCallback, useEffect, useId, useRef, useState, type ButtonHTMLAttributes, type ReactNode, type Ref } from "react";
import { AiMenu, AnalysisTab, ParticipantsBanner, SummaryTab, useShowTabRequests, type TranscriptTab } from "../ai/transcriptPageAi";
import { ExportDialog } from "../export/ExportDialog";
import { useLandmarkContainer } from "../components/landmark";
import { openSettings } from "../components/settings/openSettings";
import "../components/switch.css";
import { useLocale, useT } from "../i18n";
import { BatchBar } from "../queue/BatchBar";
import type { TranscriptionJob } from "../queue/queueState";
import { useSession } from "../queue/SessionProvider";
import { usePreferences, useTypedSetting, type TextDirection, type TextSize } from "../settings";
import { autoExportState, canExport, canSearch, contentBeforeExport } from "./pageActions";
import { AlignEndIcon, AlignStartIcon, ChevronDownIcon, CloseIcon, ExportIcon, PlusIcon, SearchIcon, ViewOptionsIcon } from "../components/pageIcons";
import { CancelQueueButton, QueueList } from "./QueueList";
import { TranscriptView } from "./TranscriptView";
import { UnsavedChangesNotice } from "./UnsavedChangesNotice";
import { usePlaybackSpaceKey } from "./usePlaybackSpaceKey";
import "./transcriptPage.css";

export interface ViewOptions {
  textSize: TextSize;
  setTextSize(size: TextSize): void;
  textDirection: TextDirection;
  setTextDirection(direction: TextDirection): void;
  showTimestamps: boolean;
  setShowTimestamps(show: boolean): void;
  showSpeakers: boolean;
  setShowSpeakers(show: boolean): void;
}

/** The transcript column's view options, each stored in its setting at once. */
export function useViewOptions(): ViewOptions {
  const [textSize, setTextSize] = useTypedSetting("transcript.textSize");
  const [textDirection, setTextDirection] = useTypedSetting("transcript.textDirection");
  const [showTimestamps, setShowTimestamps] = useTypedSetting("transcript.showTimestamps");
  const [showSpeakers, setShowSpeakers] = useTypedSetting("transcript.showSpeakers");
  return {
    textSize: textSize === "sm" || textSize === "lg" ? textSize : "md",
    setTextSize,
    textDirection: textDirection === "rtl" ? "rtl" : "ltr",
    setTextDirection,
    showTimestamps,
    setShowTimestamps,
    showSpeakers,
    setShowSpeakers,
  };
}

/** An icon button whose label is also its tooltip. */
function HeaderIconButton({
  label,
  children,
  ...rest
}: { label: string; children: ReactNode; ref?: Ref<HTMLButtonElement> } & Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children">) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <button type="button" className="icon-button page-icon-button" aria-label={label} {...rest}>
          {children}
        </button>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content className="tooltip" side="bottom" sideOffset={6}>
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

function ExportControl({ job, onExport }: { job: TranscriptionJob | null; onExport(): void }) {
  const t = useT();
  const locale = useLocale();
  const { queue, exportFinished } = useSession();
  const { autoExport } = usePreferences();
  const exportable = canExport(job);
  const [triggerRef, landmark] = useLandmarkContainer();
  if (queue.jobs.length <= 1) {
    return (
      <button type="button" className="page-button" disabled={!exportable} onClick={onExport}>
        <ExportIcon size={15} />
        {t("exportDialogTitle")}
      </button>
    );
  }
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <button ref={triggerRef} type="button" className="page-button">
          <ExportIcon size={15} />
          {t("exportDialogTitle")}
          <ChevronDownIcon size={14} className="page-button-chevron" />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal container={landmark}>
        <DropdownMenu.Content className="page-menu" align="start" sideOffset={6}>
          <DropdownMenu.Item className="page-menu-item" disabled={!exportable} onSelect={onExport}>
            {t("exportThisTranscript")}
          </DropdownMenu.Item>
          <DropdownMenu.Item
            className="page-menu-item"
            disabled={queue.unexportedCount === 0 || queue.exportingAll}
            onSelect={() => void exportFinished().catch((error) => console.error("could not export the finished transcripts:", error))}
          >
            {t("exportAllFinished", { count: queue.unexportedCount })}
          </DropdownMenu.Item>
          <DropdownMenu.Separator className="page-menu-separator" />
          <DropdownMenu.Item className="page-menu-item page-menu-split" onSelect={() => openSettings("auto-export")}>
            <span>{t("autoExport")}</span>
            <span className="page-menu-state"> {autoExportState(autoExport, locale)}</span>
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function OptionSwitch({ label, checked, onChange }: { label: string; checked: boolean; onChange(checked: boolean): void }) {
  const id = useId();
  return (
    <div className="view-option-row">
      <label htmlFor={id}>{label}</label>
      <SwitchPrimitive.Root id={id} className="toggle-switch" checked={checked} onCheckedChange={onChange}>
        <SwitchPrimitive.Thumb className="toggle-switch-thumb" />
      </SwitchPrimitive.Root>
    </div>
  );
}

function ViewOptionsPopover({ options }: { options: ViewOptions }) {
  const t = useT();
  const headingId = useId();
  const sizeId = useId();
  const directionId = useId();
  const sizes: Array<[TextSize, string]> = [
    ["sm", t("textSizeSmall")],
    ["md", t("textSizeMedium")],
    ["lg", t("textSizeLarge")],
  ];
  const directions: Array<[TextDirection, string, typeof AlignStartIcon]> = [
    ["ltr", "LTR", AlignStartIcon],
    ["rtl", "RTL", AlignEndIcon],
  ];
  return (
    <Popover.Root>
      <Tooltip.Root>
        <Tooltip.Trigger asChild>
          <Popover.Trigger asChild>
            <button type="button" className="icon-button page-icon-button" aria-label={t("viewOptions")}>
              <ViewOptionsIcon size={17} />
            </button>
          </Popover.Trigger>
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content className="tooltip" side="bottom" sideOffset={6}>
            {t("viewOptions")}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
      <Popover.Portal>
        <Popover.Content className="view-options" align="end" sideOffset={6} aria-labelledby={headingId}>
          <h2 id={headingId} className="view-options-heading">
            {t("viewOptions")}
          </h2>
          <div className="view-option-group" role="group" aria-labelledby={sizeId}>
            <div id={sizeId} className="view-option-label">
              {t("textSize")}
            </div>
            <div className="view-option-choices">
              {sizes.map(([size, label]) => (
                <button
                  key={size}
                  type="button"
                  className="view-option-choice"
                  aria-pressed={options.textSize === size}
                  onClick={() => options.setTextSize(size)}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
          <div className="view-option-group" role="group" aria-labelledby={directionId}>
            <div id={directionId} className="view-option-label">
              {t("textDirection")}
            </div>
            <div className="view-option-choices">
              {directions.map(([direction, label, Icon]) => (
                <button
                  key={direction}
                  type="button"
                  className="view-option-choice"
                  aria-label={label}
                  title={label}
                  aria-pressed={options.textDirection === direction}
                  onClick={() => options.setTextDirection(direction)}
                >
                  <Icon size={16} />
                </button>
              ))}
            </div>
          </div>
          <OptionSwitch label={t("showTimestamps")} checked={options.showTimestamps} onChange={options.setShowTimestamps} />
          <OptionSwitch label={t("showSpeakers")} checked={options.showSpeakers} onChange={options.setShowSpeakers} />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function SearchField({ active, query, onQueryChange, onClose }: { active: boolean; query: string; onQueryChange(query: string): void; onClose(): void }) {
  const t = useT();
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (active) field.current?.focus();
  }, [active]);
  return (
    <div className="page-search" role="search">
      <SearchIcon size={16} className="page-search-icon" />
      <input
        ref={field}
        type="text"
        className="page-search-field"
        placeholder={t("searchTranscript")}
        aria-label={t("searchTranscript")}
        value={query}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        onChange={(event) => onQueryChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.preventDefault();
            onClose();
          }
        }}
      />
      <HeaderIconButton label={t("closeDialog")} onClick={onClose}>
        <CloseIcon size={16} />
      </HeaderIconButton>
    </div>
  );
}

interface HeaderProps {
  job: TranscriptionJob | null;
  tab: TranscriptTab;
  onTabChange(tab: TranscriptTab): void;
  query: string;
  onQueryChange(query: string): void;
  searching: boolean;
  onSearchingChange(searching: boolean): void;
  options: ViewOptions;
  onExport(): void;
}

function PageHeader({ job, tab, onTabChange, query, onQueryChange, searching, onSearchingChange, options, onExport }: HeaderProps) {
  const t = useT();
  const { startNew } = useSession();
  const searchButton = useRef<HTMLButtonElement>(null);
  const closeSearch = () => {
    onSearchingChange(false);
    onQueryChange("");
    requestAnimationFrame(() => searchButton.current?.focus());
  };
  const showsLines = tab === "transcript" && job !== null && job.segments.length > 0;
  return (
    <header className="page-header" data-searching={searching}>
      <div className="page-header-layer page-header-search" inert={!searching} aria-hidden={!searching}>
        <SearchField active={searching} query={query} onQueryChange={onQueryChange} onClose={closeSearch} />
      </div>
      <div className="page-header-layer page-header-actions" inert={searching} aria-hidden={searching}>
        <div className="page-header-start">
          <ExportControl job={job} onExport={onExport} />
          <HeaderIconButton ref={searchButton} label={t("searchTranscript")} disabled={!canSearch(job)} onClick={() => onSearchingChange(true)}>
            <SearchIcon size={17} />
          </HeaderIconButton>
          {job && <AiMenu job={job} tab={tab} onTabChange={onTabChange} />}
          <ViewOptionsPopover options={options} />
        </div>
        <div className="page-header-end">
          {showsLines && (
            <div className="page-title">
              <span className="page-title-label">{t("segmentsTab")}</span>
              <span className="page-title-caption">{t("transcriptGeneratedRecord")}</span>
            </div>
          )}
          <CancelQueueButton className="page-button page-cancel" />
          <button type="button" className="page-button page-new" onClick={startNew}>
            <PlusIcon size={15} />
            {t("newSession")}
          </button>
        </div>
      </div>
    </header>
  );
}

export function TranscriptPage({ jobId }: { jobId: string | null }) {
  const session = useSession();
  const { queue } = session;
  const { exportOptions, setExportOptions, textAreaDirection } = usePreferences();
  const options = useViewOptions();
  const job = queue.jobs.find((candidate) => candidate.id === jobId) ?? null;
  usePlaybackSpaceKey(job !== null);

  const [query, setQuery] = useState("");
  const [tab, setTab] = useState<TranscriptTab>("transcript");
  const [searching, setSearching] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const [exportDirection, setExportDirection] = useState<TextDirection>("ltr");

  // Another job starts with no search text and its transcript; the search mode stays.
  const [shownJobId, setShownJobId] = useState(jobId);
  if (shownJobId !== jobId) {
    setShownJobId(jobId);
    setQuery("");
    setTab("transcript");
  }

  // A summary or analysis that starts for the shown project brings its tab forward; others are dropped.
  const shownProject = job?.projectKey ?? null;
  const showRequestedTab = useCallback(
    (requestedProject: string, requestedTab: "summary" | "analysis") => {
      if (requestedProject === shownProject) setTab(requestedTab);
    },
    [shownProject],
  );
  useShowTabRequests(showRequestedTab);

  const openExport = () => {
    if (!job || !canExport(job)) return;
    const content = contentBeforeExport(job, exportOptions.content);
    if (content) setExportOptions({ ...exportOptions, content });
    setExportDirection(textAreaDirection === "rtl" ? "rtl" : "ltr");
    setExportOpen(true);
  };

  let content: ReactNode = null;
  if (job && tab === "summary") content = <SummaryTab job={job} textSize={options.textSize} />;
  else if (job && tab === "analysis") content = <AnalysisTab job={job} textSize={options.textSize} />;
  else if (job)
    content = (
      <TranscriptView
        job={job}
        query={query}
        textSize={options.textSize}
        showTimestamps={options.showTimestamps}
        showSpeakers={options.showSpeakers}
      />
    );

  return (
    <section className="transcript-page" data-job={jobId ?? undefined}>
      {queue.jobs.length > 1 && <QueueList />}
      <div className="transcript-main">
        <BatchBar />
        <PageHeader
          job={job}
          tab={tab}
          onTabChange={setTab}
          query={query}
          onQueryChange={setQuery}
          searching={searching}
          onSearchingChange={setSearching}
          options={options}
          onExport={openExport}
        />
        {/* Between the header and the content, so it stays in view on every tab. */}
        {job && (
          <div className="transcript-banner">
            <UnsavedChangesNotice projectKey={job.projectKey} />
            <ParticipantsBanner job={job} />
          </div>
        )}
        <div className="transcript-body" data-tab={tab} dir={tab === "transcript" ? options.textDirection : undefined}>
          {content}
        </div>
      </div>
      {job && (
        <ExportDialog
          open={exportOpen}
          onOpenChange={setExportOpen}
          source={{ segments: job.segments, summary: job.summary ?? null, name: job.name, path: job.path, speakerNames: job.speakerNames ?? {} }}
          direction={exportDirection}
          onDirectionChange={setExportDirection}
          onSaved={() => setExportOpen(false)}
        />
      )}
    </section>
  );
}
