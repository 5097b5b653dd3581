import { describe, expect, it } from "vitest";
import { askTranscriptBlock } from "./askPrompt";

describe("askTranscriptBlock: what stands for the transcript", () => {
  const budget = 8192; // 6192 bytes left for the transcript
  const fits = "a".repeat(6191);
  const tooLong = "é".repeat(7000); // 14000 bytes
  it.each<[string, string, string | undefined, { heading: string; text: string }]>([
    ["a transcript under the room, whole", fits, "S", { heading: "Transcript", text: fits }],
    ["a transcript over it, by its summary", tooLong, "The summary.", { heading: "Transcript (summary)", text: "The summary." }],
    ["a transcript over it without a summary, by its first characters", tooLong, undefined, { heading: "Transcript", text: "é".repeat(6192) }],
    ["a transcript of exactly the room, as too long", "a".repeat(6192), "S", { heading: "Transcript (summary)", text: "S" }],
  ])("sends %s", (_, transcriptText, summary, expected) => {
    expect(askTranscriptBlock({ transcriptText, summary, inputBudget: budget })).toEqual(expected);
  });
});
