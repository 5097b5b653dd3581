// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { notifyTranscriptsChanged, TRANSCRIPTS_CHANGED_EVENT, TRANSCRIPTS_CHANGED_KEY } from "./projectStore";

describe("the set of projects changed", () => {
  it("is told in this page and, through web storage, in the application's other tabs", () => {
    let heard = 0;
    window.addEventListener(TRANSCRIPTS_CHANGED_EVENT, () => heard++);
    notifyTranscriptsChanged();
    expect(heard).toBe(1);
    const written = window.localStorage.getItem(TRANSCRIPTS_CHANGED_KEY);
    expect(written).not.toBeNull();

    // What another tab sees of that write; a change of another key means nothing.
    window.dispatchEvent(new StorageEvent("storage", { key: TRANSCRIPTS_CHANGED_KEY, newValue: written }));
    window.dispatchEvent(new StorageEvent("storage", { key: "lexora.other", newValue: "1" }));
    expect(heard).toBe(2);
  });
});
