// The export dialog's live preview: the export cut into rows, of which only those in view (and
// a margin around them) are drawn, so a long transcript stays responsive.
import { useVirtualizer } from "@tanstack/react-virtual";
import hljs from "highlight.js/lib/core";
import jsonLanguage from "highlight.js/lib/languages/json";
import { memo, useRef } from "react";
import Markdown from "react-markdown";
import type { TextDirection, Theme } from "../settings/settingsKeys";
import { openUrl } from "../shell/frameServices";
import type { PreviewRow } from "./exportDialogRules";

hljs.registerLanguage("json", jsonLanguage);

const ROW_HEIGHT_ESTIMATE_PX = 30;
const ROWS_BEYOND_VIEW = 10;

/** One line of JSON with its syntax coloured. highlight.js escapes the text it is given, so its markup holds no text of ours as markup. */
const JsonLine = memo(function JsonLine({ text }: { text: string }) {
  if (text === "") return <>{"\u00a0"}</>;
  return <code className="hljs" dangerouslySetInnerHTML={{ __html: hljs.highlight(text, { language: "json" }).value }} />;
});

/** Links in a preview open through the opener, never in the window. */
function PreviewLink({ href, children }: { href?: string; children?: React.ReactNode }) {
  return (
    <a
      href={href}
      onClick={(event) => {
        event.preventDefault();
        if (href && /^https?:\/\//i.test(href)) void openUrl(href).catch((error) => console.error("could not open the link:", error));
      }}
    >
      {children}
    </a>
  );
}

function Row({ row }: { row: PreviewRow }) {
  switch (row.kind) {
    case "title":
      return <h1 className="export-page-title">{row.text}</h1>;
    case "heading":
      return <h2 className="export-page-heading">{row.text}</h2>;
    case "segment":
      return (
        <article className="export-page-segment">
          {row.metadata ? <div className="export-page-metadata">{row.metadata}</div> : null}
          <p>{row.text}</p>
        </article>
      );
    case "summary":
      return <p className="export-page-summary">{row.text}</p>;
    case "markdown":
      return (
        <div className="export-markdown">
          <Markdown skipHtml components={{ a: PreviewLink }}>
            {row.text}
          </Markdown>
        </div>
      );
    case "json":
      return <JsonLine text={row.text} />;
    case "line":
      return <>{row.text === "" ? "\u00a0" : row.text}</>;
  }
}

export function ExportPreview({
  rows,
  style,
  theme,
  direction,
  label,
}: {
  rows: readonly PreviewRow[];
  style: "page" | "markdown" | "json" | "lines";
  theme: Theme;
  direction: TextDirection;
  label: string;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT_ESTIMATE_PX,
    overscan: ROWS_BEYOND_VIEW,
  });
  // JSON reads left to right in every language; the others follow the export's direction.
  const dir = style === "json" ? "ltr" : direction;
  const className = ["export-preview", `export-preview-${style}`, style === "page" ? `export-preview-${theme}` : ""].filter(Boolean).join(" ");
  return (
    <div ref={scroller} className={className} dir={dir} role="region" aria-label={label} tabIndex={0}>
      <div className="export-preview-rows" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => (
          <div
            key={item.key}
            ref={virtualizer.measureElement}
            data-index={item.index}
            className="export-preview-row"
            style={{ transform: `translateY(${item.start}px)` }}
          >
            <Row row={rows[item.index]} />
          </div>
        ))}
      </div>
    </div>
  );
}
