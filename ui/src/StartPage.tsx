// The start page shown until the application's screens arrive: the product name and the commit
// hash the backend reports, which proves the bridge to the backend works.
import { useEffect, useState } from "react";
import { errorText } from "./shell/errors";

type HashState = { state: "loading" } | { state: "ready"; hash: string } | { state: "error"; message: string };

export const PRODUCT_NAME = "Lexora AI";

export function StartPage({ loadCommitHash }: { loadCommitHash: () => Promise<string> }) {
  const [hash, setHash] = useState<HashState>({ state: "loading" });

  useEffect(() => {
    let alive = true;
    loadCommitHash().then(
      (value) => alive && setHash({ state: "ready", hash: String(value) }),
      (err: unknown) => alive && setHash({ state: "error", message: errorText(err) }),
    );
    return () => {
      alive = false;
    };
  }, [loadCommitHash]);

  const text =
    hash.state === "loading"
      ? "Loading…"
      : hash.state === "ready"
        ? hash.hash
        : `Could not read the build's commit hash: ${hash.message}`;

  return (
    <main className="start-page">
      <h1>{PRODUCT_NAME}</h1>
      <p>
        Build{" "}
        <code id="commit-hash" data-state={hash.state} role={hash.state === "error" ? "alert" : undefined}>
          {text}
        </code>
      </p>
    </main>
  );
}
