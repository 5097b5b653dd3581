// The shared pieces of the summary and analysis tabs: the section header and the notice that the
// content comes from a language model.
import { useT } from "../../i18n";

export function AiSectionHeader({ title, eyebrow, compact = false }: { title: string; eyebrow?: string; compact?: boolean }) {
  // The full header is the tab's title, its first-level heading; a compact one heads a part of it.
  const Heading = compact ? "h2" : "h1";
  return (
    <header className={compact ? "ai-section-header ai-section-header-compact" : "ai-section-header"}>
      <span className="ai-section-marker" aria-hidden="true" />
      <div>
        {eyebrow !== undefined && <p className="ai-eyebrow">{eyebrow}</p>}
        <Heading className="ai-section-title">{title}</Heading>
      </div>
    </header>
  );
}

export function AiContentNotice() {
  const t = useT();
  return (
    <div role="note" className="ai-content-notice">
      <p className="ai-eyebrow">{t("aiContentNoticeLabel")}</p>
      <p>{t("aiContentNotice")}</p>
    </div>
  );
}
