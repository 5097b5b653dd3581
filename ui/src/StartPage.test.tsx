// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { StartPage } from "./StartPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLElement | null = null;

async function renderWith(loadCommitHash: () => Promise<string>): Promise<HTMLElement> {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(<StartPage loadCommitHash={loadCommitHash} />);
  });
  return container;
}

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
  container = null;
});

describe("start page", () => {
  it("shows the product name and the commit hash the backend reports", async () => {
    const page = await renderWith(() => Promise.resolve("3f938043"));
    expect(page.querySelector("h1")?.textContent).toBe("Lexora AI");
    const hash = page.querySelector("#commit-hash")!;
    expect(hash.textContent).toBe("3f938043");
    expect(hash.getAttribute("data-state")).toBe("ready");
  });

  it.each<[string, unknown, string]>([
    ["a text", "command get_commit_hash not found", "command get_commit_hash not found"],
    ["a {code, message} record", { code: "io", message: "disk full" }, "disk full (io)"],
  ])("shows a clear error when the call fails with %s", async (_name, error, shown) => {
    const page = await renderWith(() => Promise.reject(error));
    const hash = page.querySelector("#commit-hash")!;
    expect(hash.textContent).toBe(`Could not read the build's commit hash: ${shown}`);
    expect(hash.getAttribute("data-state")).toBe("error");
    expect(hash.getAttribute("role")).toBe("alert");
  });

  it("renders markup in backend text as text", async () => {
    const markup = '<img src="x" onerror="window.pwned=1"><b>bold</b>';
    const page = await renderWith(() => Promise.resolve(markup));
    const hash = page.querySelector("#commit-hash")!;
    expect(hash.textContent).toBe(markup);
    expect(hash.children).toHaveLength(0);
  });
});
