import { describe, expect, it } from "vitest";
import type { Segment } from "../projects/projectFormat";
import {
  analysisPrompts,
  analysisTranscriptText,
  hasAnalysisContent,
  mergeAnalyses,
  parseAnalysis,
  storedAnalysis,
  type HearingAnalysis,
  type TimelineEvent,
} from "./analysis";

const empty: HearingAnalysis = {
  overview: "",
  questions: [],
  answers: [],
  objections: [],
  contradictions: [],
  relevantStatements: [],
  timeline: [],
};

describe("parseAnalysis: reading the answer", () => {
  const object = '{"overview":" The hearing opened. "}';
  const read = { ...empty, overview: "The hearing opened." };
  it.each<[string, string, HearingAnalysis | undefined]>([
    ["plain JSON", object, read],
    ["a fence with json", "```json\n" + object + "\n```", read],
    ["a fence with JSON in capitals", "  ```JSON\n" + object + "\n```  ", read],
    ["a bare fence", "```\n" + object + "```", read],
    ["prose before and after", "Here is the analysis:\n" + object + "\nI hope this helps.", read],
    ["prose around a fenced object", "Sure.\n```json\n" + object + "\n```\nDone.", read],
    ["broken JSON", '{"overview": "cut off', undefined],
    ["braces in the wrong order", "} nothing {", undefined],
    ["no JSON at all", "I cannot analyse this.", undefined],
    ["a list, not an object", "[1, 2]", undefined],
    ["an empty overview without a timeline list", '{"overview":"  ","timeline":{}}', undefined],
    ["an empty overview with an empty timeline list", '{"overview":"","timeline":[]}', empty],
    ["an overview that is not text, with a timeline", '{"overview":5,"timeline":[]}', empty],
  ])("%s", (_name, answer, analysis) => {
    expect(parseAnalysis(answer)).toEqual(analysis);
  });
});

describe("parseAnalysis: items", () => {
  const parse = (members: object) => parseAnalysis(JSON.stringify({ overview: "o", ...members }))!;

  it.each<[string, unknown, object[]]>([
    ["a full item", { text: " Asked the name ", quote: "Your name?", start: 1.5, end: 2, speaker: "Judge", label: "fact", confidence: "high" },
      [{ quote: "Your name?", start: 1.5, end: 2, speaker: "Judge", text: "Asked the name", label: "fact", confidence: "high" }]],
    ["a text start, a null end, a numeric speaker", { text: "t", quote: "q", start: "12", end: null, speaker: 3 }, [{ quote: "q", text: "t" }]],
    ["no quote, unknown confidence", { text: "t", confidence: "HIGH" }, [{ quote: "", text: "t" }]],
    ["no text", { quote: "q" }, []],
    ["blank text", { text: "   " }, []],
    ["not an object", "a question", []],
  ])("%s", (_name, item, questions) => {
    expect(parse({ questions: [item] }).questions).toEqual(questions);
  });

  it("reads every list of items the same way and ignores lists that are not lists", () => {
    const item = { text: "t" };
    const analysis = parse({ questions: [item], answers: [item], objections: "none", relevantStatements: [item, 7] });
    expect([analysis.questions, analysis.answers, analysis.objections, analysis.relevantStatements]).toEqual([
      [{ quote: "", text: "t" }],
      [{ quote: "", text: "t" }],
      [],
      [{ quote: "", text: "t" }],
    ]);
  });

  it.each<[string, unknown, object[]]>([
    ["both sources", { description: " d ", first: { quote: "a", start: 1 }, second: { quote: "b", speaker: "W" }, confidence: "medium" },
      [{ description: "d", first: { quote: "a", start: 1 }, second: { quote: "b", speaker: "W" }, confidence: "medium" }]],
    ["missing or broken sources", { description: "d", second: "later" }, [{ description: "d", first: { quote: "" }, second: { quote: "" } }]],
    ["no description", { first: { quote: "a" } }, []],
  ])("contradiction: %s", (_name, entry, contradictions) => {
    expect(parse({ contradictions: [entry] }).contradictions).toEqual(contradictions);
  });

  it.each<[string, unknown, object[]]>([
    ["title, description and source", { title: " Opening ", description: " Court opened ", quote: "q", start: 0, end: 4 },
      [{ quote: "q", start: 0, end: 4, title: "Opening", description: "Court opened" }]],
    ["no title", { description: "d" }, []],
    ["blank description", { title: "t", description: " " }, []],
  ])("timeline: %s", (_name, entry, timeline) => {
    expect(parse({ timeline: [entry] }).timeline).toEqual(timeline);
  });
});

const event = (title: string, start?: number): TimelineEvent =>
  start === undefined ? { quote: "", title, description: "d" } : { quote: "", start, title, description: "d" };

describe("mergeAnalyses", () => {
  it("joins overviews with an empty line and concatenates lists in part order", () => {
    const q = (text: string) => ({ quote: "", text });
    const merged = mergeAnalyses([
      { ...empty, overview: "A", questions: [q("1")], relevantStatements: [q("r1")] },
      { ...empty, overview: "", questions: [q("2")] },
      { ...empty, overview: "B", questions: [q("3")], objections: [q("o")], relevantStatements: [q("r2")] },
    ]);
    expect(merged.overview).toBe("A\n\nB");
    expect(merged.questions.map((item) => item.text)).toEqual(["1", "2", "3"]);
    expect(merged.objections.map((item) => item.text)).toEqual(["o"]);
    expect(merged.relevantStatements.map((item) => item.text)).toEqual(["r1", "r2"]);
  });

  it.each<[string, TimelineEvent[][], string[]]>([
    ["by start, events without a start last", [[event("30", 30), event("none")], [event("10", 10)]], ["10", "30", "none"]],
    ["equal starts keep their order", [[event("a", 5), event("x")], [event("b", 5), event("y"), event("c", 1)]], ["c", "a", "b", "x", "y"]],
    ["a single part is sorted too", [[event("late", 90), event("early", 0)]], ["early", "late"]],
  ])("sorts the timeline %s", (_name, timelines, titles) => {
    const merged = mergeAnalyses(timelines.map((timeline) => ({ ...empty, overview: "o", timeline })));
    expect(merged.timeline.map((e) => e.title)).toEqual(titles);
  });

  it("gives an empty analysis for no parts", () => {
    expect(mergeAnalyses([])).toEqual(empty);
  });
});

describe("hasAnalysisContent", () => {
  it.each<[string, HearingAnalysis, boolean]>([
    ["nothing", empty, false],
    ["only questions", { ...empty, questions: [{ quote: "", text: "q" }] }, false],
    ["an overview", { ...empty, overview: "o" }, true],
    ["a timeline event", { ...empty, timeline: [event("t")] }, true],
    ["a relevant statement", { ...empty, relevantStatements: [{ quote: "", text: "s" }] }, true],
  ])("%s: %s", (_name, analysis, content) => {
    expect(hasAnalysisContent(analysis)).toBe(content);
  });
});

describe("storedAnalysis", () => {
  it("keeps the analysis as two-space JSON text with members in a fixed order and absent ones left out", () => {
    const analysis = parseAnalysis(
      '{"timeline":[],"questions":[{"confidence":"low","text":"t","speaker":"J","start":1,"quote":"q"}],"overview":"o"}',
    )!;
    const stored = storedAnalysis(analysis);
    expect(stored.structured).toEqual(analysis);
    expect(stored.raw).toBe(
      [
        "{",
        '  "overview": "o",',
        '  "questions": [',
        "    {",
        '      "quote": "q",',
        '      "start": 1,',
        '      "speaker": "J",',
        '      "text": "t",',
        '      "confidence": "low"',
        "    }",
        "  ],",
        '  "answers": [],',
        '  "objections": [],',
        '  "contradictions": [],',
        '  "relevantStatements": [],',
        '  "timeline": []',
        "}",
      ].join("\n"),
    );
  });
});

describe("analysisTranscriptText", () => {
  it("writes each segment with its time range in hours and the speaker's name when it has one", () => {
    const segments: Segment[] = [
      { start: 500, stop: 1234, text: " Court is in session. ", speaker: 0 },
      { start: 372_000, stop: 372_099, text: "Noise" },
      { start: 36_000_000, stop: 36_050_000, text: "Late", speaker: 1 },
    ];
    expect(analysisTranscriptText(segments, "Hablante", { "1": "Juez Ferrer" })).toBe(
      "[00:00:05-00:00:12] [Hablante 1] Court is in session.\n[01:02:00-01:02:00] Noise\n[100:00:00-100:08:20] [Juez Ferrer] Late",
    );
  });
});

describe("analysisPrompts", () => {
  const values = { language: "English", speakers: "" };
  const lines = ["[00:00:00-00:00:01] one", "[00:00:01-00:00:02] two"].join("\n");

  it("sends a transcript that fits in one prompt", () => {
    const prompts = analysisPrompts(lines, values, 100_000);
    expect(prompts).toHaveLength(1);
    expect(prompts[0]).toContain(`"""\n${lines}\n"""`);
    expect(prompts[0]).toContain("Write all explanatory text in English.");
  });

  it("cuts a long transcript into one prompt per part", () => {
    const promptBytes = new TextEncoder().encode(analysisPrompts("", values, 100_000)[0]).length;
    const prompts = analysisPrompts(lines, values, promptBytes + 30);
    expect(prompts.map((prompt) => prompt.split('"""\n')[1])).toEqual([
      '[00:00:00-00:00:01] one\n"""',
      '[00:00:01-00:00:02] two\n"""',
    ]);
  });
});
