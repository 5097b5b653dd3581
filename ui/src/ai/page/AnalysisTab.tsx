// The analysis tab: the hearing analysis with its findings, each linked to its moment in the audio.
import type { ReactNode } from "react";
import { useT } from "../../i18n";
import { usePreferences } from "../../settings/preferences";
import type { AnalysisContradiction, AnalysisItem, AnalysisSource, HearingAnalysis, TimelineEvent } from "../analysis";
import { useSummaries } from "../SummariesProvider";
import { confidenceKey, findingLabelKey, findingTime, isOffered } from "./aiPageRules";
import type { Icon } from "../../components/icons";
import { sendPlayerSeek } from "../../components/playerEvents";
import { ClockIcon, PlayIcon, QuestionCircleIcon, QuoteBubbleIcon, ScalesIcon, ScrollIcon, Spinner, WarningIcon } from "../aiIcons";
import { AiContentNotice, AiSectionHeader } from "./AiSection";
import { Markdown } from "./Markdown";
import { StopButton, type AiTabProps } from "./SummaryTab";
import "./aiPage.css";

/** A stored analysis as the tab reads it: a list that is missing counts as empty. */
function readableAnalysis(structured: Record<string, unknown> | undefined): HearingAnalysis | null {
  if (!structured) return null;
  const list = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value.filter((v) => v !== null && typeof v === "object") as T[]) : []);
  return {
    overview: typeof structured.overview === "string" ? structured.overview : "",
    questions: list(structured.questions),
    answers: list(structured.answers),
    objections: list(structured.objections),
    contradictions: list(structured.contradictions),
    relevantStatements: list(structured.relevantStatements),
    timeline: list(structured.timeline),
  };
}

const hasTime = (source: { start?: unknown }) => findingTime(source.start) !== null;

function anyTime(analysis: HearingAnalysis): boolean {
  return (
    [...analysis.questions, ...analysis.answers, ...analysis.objections, ...analysis.relevantStatements, ...analysis.timeline].some(hasTime) ||
    analysis.contradictions.some((c) => hasTime(c.first ?? {}) || hasTime(c.second ?? {}))
  );
}

function TimeButton({ start }: { start: unknown }) {
  const t = useT();
  const time = findingTime(start);
  if (time === null) return null;
  const seek = () => sendPlayerSeek(start as number);
  return (
    <button type="button" className="ai-time-button" title={t("jumpToAudio")} aria-label={`${t("jumpToAudio")} (${time})`} onClick={seek}>
      <PlayIcon size={10} />
      {time}
    </button>
  );
}

function SourceLine({ source, withTime = true }: { source: Partial<AnalysisSource>; withTime?: boolean }) {
  const quote = typeof source.quote === "string" ? source.quote : "";
  const speaker = typeof source.speaker === "string" ? source.speaker : "";
  if (!(withTime && hasTime(source)) && speaker === "" && quote === "") return null;
  return (
    <p className="ai-source">
      {withTime && <TimeButton start={source.start} />}
      {speaker !== "" && <span className="ai-source-speaker">{speaker}</span>}
      {quote !== "" && <q className="ai-source-quote">{quote}</q>}
    </p>
  );
}

function Confidence({ value }: { value: unknown }) {
  const t = useT();
  const key = confidenceKey(value);
  return key && <span className={`ai-confidence ai-confidence-${String(value)}`}>{t(key)}</span>;
}

function FindingCard({ item }: { item: AnalysisItem }) {
  const t = useT();
  const labelKey = typeof item.label === "string" ? findingLabelKey(item.label) : null;
  return (
    <li className="ai-finding">
      <div className="ai-finding-head">
        <p>{String(item.text ?? "")}</p>
        <Confidence value={item.confidence} />
      </div>
      {typeof item.label === "string" && item.label !== "" && <p className="ai-finding-label">{labelKey ? t(labelKey) : item.label}</p>}
      <SourceLine source={item} />
    </li>
  );
}

function Section({ title, icon: SectionIcon, children }: { title: string; icon: Icon; children: ReactNode }) {
  return (
    <section className="ai-analysis-section" aria-label={title}>
      <h3 className="ai-analysis-section-title">
        <SectionIcon size={14} />
        {title}
      </h3>
      {children}
    </section>
  );
}

function ContradictionCard({ contradiction }: { contradiction: AnalysisContradiction }) {
  return (
    <li className="ai-finding ai-contradiction">
      <div className="ai-finding-head">
        <p>
          <WarningIcon size={14} className="ai-contradiction-icon" />
          {String(contradiction.description ?? "")}
        </p>
        <Confidence value={contradiction.confidence} />
      </div>
      <SourceLine source={contradiction.first ?? {}} />
      <SourceLine source={contradiction.second ?? {}} />
    </li>
  );
}

function TimelineEntry({ event }: { event: TimelineEvent }) {
  return (
    <li className="ai-timeline-event">
      <span className="ai-timeline-dot" aria-hidden="true" />
      <h4>
        <TimeButton start={event.start} />
        {String(event.title ?? "")}
      </h4>
      <p>{String(event.description ?? "")}</p>
      <SourceLine source={event} withTime={false} />
    </li>
  );
}

function StructuredAnalysis({ analysis }: { analysis: HearingAnalysis }) {
  const t = useT();
  const lists: Array<[string, Icon, AnalysisItem[]]> = [
    [t("analysisQuestions"), QuestionCircleIcon, analysis.questions],
    [t("analysisAnswers"), QuoteBubbleIcon, analysis.answers],
    [t("analysisObjections"), ScalesIcon, analysis.objections],
    [t("analysisRelevantStatements"), ScrollIcon, analysis.relevantStatements],
  ];
  return (
    <>
      {analysis.overview !== "" && <Markdown text={analysis.overview} />}
      {lists.map(
        ([title, icon, items]) =>
          items.length > 0 && (
            <Section key={title} title={title} icon={icon}>
              <ul className="ai-findings">
                {items.map((item, i) => (
                  <FindingCard key={i} item={item} />
                ))}
              </ul>
            </Section>
          ),
      )}
      {analysis.contradictions.length > 0 && (
        <Section title={t("analysisContradictions")} icon={WarningIcon}>
          <ul className="ai-findings">
            {analysis.contradictions.map((c, i) => (
              <ContradictionCard key={i} contradiction={c} />
            ))}
          </ul>
        </Section>
      )}
      {analysis.timeline.length > 0 && (
        <Section title={t("analysisTimeline")} icon={ClockIcon}>
          <ol className="ai-timeline">
            {analysis.timeline.map((event, i) => (
              <TimelineEntry key={i} event={event} />
            ))}
          </ol>
        </Section>
      )}
    </>
  );
}

export function AnalysisTab({ job, textSize }: AiTabProps) {
  const t = useT();
  const summaries = useSummaries();
  const { textAreaDirection } = usePreferences();
  const id = job.projectKey;
  const running = summaries.analysisPending[id] === true;
  const progress = summaries.analysisProgress[id];
  const draft = summaries.analysisDrafts[id] ?? "";
  const error = summaries.analysisErrors[id];
  const structured = readableAnalysis(job.analysis?.structured);
  const raw = job.analysis?.raw ?? "";
  const hasAnalysis = structured !== null || raw !== "";
  const stop = () => summaries.cancel(id, "analysis");

  return (
    <div className={`ai-tab ai-text-${textSize}`} dir={textAreaDirection}>
      <div className="ai-column">
        <AiSectionHeader title={t("aiAnalysisTitle")} />
        {structured && !running && (
          <div className="ai-analysis-intro">
            <p>{t("hearingReadyToReview")}</p>
            {anyTime(structured) && <p className="ai-muted">{t("analysisJumpHint")}</p>}
          </div>
        )}
        {(hasAnalysis || running) && <AiContentNotice />}
        {running && progress && progress.done < progress.total && (
          <p className="ai-status" role="status">
            <Spinner />
            {t("analysisPart", { part: progress.done + 1, total: progress.total })}
            <StopButton onStop={stop} />
          </p>
        )}
        {running &&
          !progress &&
          (draft !== "" ? (
            <pre className="ai-raw-draft">{draft}</pre>
          ) : (
            <p className="ai-status" role="status">
              <Spinner />
              {t("analyzingHearing")}
              <StopButton onStop={stop} />
            </p>
          ))}
        {structured ? <StructuredAnalysis analysis={structured} /> : !running && raw !== "" && <Markdown text={raw} />}
        {!hasAnalysis && !running && error === undefined && (
          <div className="ai-empty-state">
            <p>{t("analysisEmptyState")}</p>
            {isOffered(summaries.enabled, job) && (
              <button type="button" className="btn ai-accent-button" onClick={() => void summaries.analyze(job)}>
                {t("analyzeHearing")}
              </button>
            )}
          </div>
        )}
        {error !== undefined && <p className="ai-error-text">{error}</p>}
      </div>
    </div>
  );
}
