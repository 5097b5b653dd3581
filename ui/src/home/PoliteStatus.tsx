// A polite live region, shared by the record panel and the lines below the recording's controls.
import { useEffect, useState } from "react";

/**
 * A polite live region. Its text is set once the region is in the page, so that screen readers
 * tell it also when it comes with the region.
 */
export function PoliteStatus({ text, className }: { text: string; className?: string }) {
  const [shown, setShown] = useState("");
  useEffect(() => setShown(text), [text]);
  return (
    <span role="status" className={className}>
      {shown}
    </span>
  );
}
