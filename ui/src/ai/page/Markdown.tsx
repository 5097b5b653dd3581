// Model output as markdown: plain CommonMark, embedded HTML shown as text (react-markdown turns
// raw HTML into text unless told otherwise), links opened in the system's browser.
import type { MouseEvent } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import { errorText } from "../../shell/errors";
import { openUrl } from "../../shell/frameServices";

function openLink(event: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  // The page must never navigate away: the address goes to the system's browser instead.
  event.preventDefault();
  if (!href) return;
  openUrl(href).catch((error: unknown) => console.error("could not open the link:", errorText(error)));
}

const components: Components = {
  a: ({ href, children }) => (
    <a href={href} onClick={(event) => openLink(event, href)} rel="noreferrer">
      {children}
    </a>
  ),
};

export function Markdown({ text, className }: { text: string; className?: string }) {
  return (
    <div className={className ? `ai-markdown ${className}` : "ai-markdown"}>
      <ReactMarkdown components={components}>{text}</ReactMarkdown>
    </div>
  );
}
