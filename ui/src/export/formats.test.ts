import { describe, expect, it } from "vitest";
import { exportFormats, renderExport, type ExportRenderOptions } from "./formats";
import { NEGATIVE_TIMESTAMP_MESSAGE } from "./labels";
import type { Segment } from "./types";

// One small hearing: a named speaker, right-to-left text, an empty segment, a segment without a
// speaker holding "-->" and crossing the hour, and untrusted markup past the hour.
const segments: Segment[] = [
  { start: 0, stop: 250, text: "  Good morning. ", speaker: 0 },
  { start: 250, stop: 612, text: "مرحبا بكم في المحكمة", speaker: 1 },
  { start: 700, stop: 800, text: "   ", speaker: 1 },
  { start: 359_900, stop: 360_050, text: 'Exhibit A --> exhibit B, "quoted"' },
  { start: 372_000, stop: 372_512, text: "<script>alert('x')</script> & more", speaker: 2 },
];
const summary = "Decision: adjourned.\n\nNext hearing --> May 3.";
const options: ExportRenderOptions = {
  content: "both",
  showTimestamps: true,
  showSpeakers: true,
  theme: "light",
  title: 'Hearing <A> & "B"',
  direction: "ltr",
  speakerLabel: "Speaker",
  speakerNames: { "0": " Judge Rivera ", "2": "  " },
};

const lines = (...text: string[]) => text.join("\n");

const lightStyle =
  "<style>:root{color-scheme:light}html,body{height:100%;margin:0;background:#ffffff;color:#1a1c1f}" +
  "main.html{box-sizing:border-box;min-height:100vh;font-family:Roboto,Arial,sans-serif;max-width:1000px;" +
  "margin:0 auto;padding:22px;line-height:1.5;background:#ffffff;color:#1a1c1f}h1{text-align:center;color:#2563eb}" +
  "h2{border-bottom:1px solid #e6e6e6;padding-bottom:.35rem}.segment{margin-top:18px}" +
  ".metadata{font-size:.8rem;font-weight:600;color:#6e6e6e}.segment p,.summary p{white-space:normal}</style>";

const darkStyle =
  "<style>:root{color-scheme:dark}html,body{height:100%;margin:0;background:#181818;color:#ececec}" +
  "main.html{box-sizing:border-box;min-height:100vh;font-family:Roboto,Arial,sans-serif;max-width:1000px;" +
  "margin:0 auto;padding:22px;line-height:1.5;background:#181818;color:#ececec}h1{text-align:center;color:#60a5fa}" +
  "h2{border-bottom:1px solid #303030;padding-bottom:.35rem}.segment{margin-top:18px}" +
  ".metadata{font-size:.8rem;font-weight:600;color:#a3a3a3}.segment p,.summary p{white-space:normal}</style>";

const golden: Record<string, string> = {
  normal: lines(
    "Transcript",
    "",
    "00:00.000 --> 00:02.500 · Judge Rivera",
    "Good morning.",
    "",
    "00:02.500 --> 00:06.120 · Speaker 2",
    "مرحبا بكم في المحكمة",
    "",
    "00:07.000 --> 00:08.000 · Speaker 2",
    "",
    "",
    "59:59.000 --> 01:00:00.500",
    'Exhibit A --> exhibit B, "quoted"',
    "",
    "01:02:00.000 --> 01:02:05.120 · Speaker 3",
    "<script>alert('x')</script> & more",
    "",
    "Summary",
    "",
    "Decision: adjourned.",
    "",
    "Next hearing --> May 3.",
  ),
  md: lines(
    '# Hearing <A> & "B"',
    "",
    "## Transcript",
    "",
    "**00:00.000 --> 00:02.500 · Judge Rivera**",
    "",
    "Good morning.",
    "",
    "**00:02.500 --> 00:06.120 · Speaker 2**",
    "",
    "مرحبا بكم في المحكمة",
    "",
    "**00:07.000 --> 00:08.000 · Speaker 2**",
    "",
    "",
    "",
    "**59:59.000 --> 01:00:00.500**",
    "",
    'Exhibit A --> exhibit B, "quoted"',
    "",
    "**01:02:00.000 --> 01:02:05.120 · Speaker 3**",
    "",
    "<script>alert('x')</script> & more",
    "",
    "## Summary",
    "",
    "Decision: adjourned.",
    "",
    "Next hearing --> May 3.",
  ),
  srt: lines(
    "1",
    "00:00:00,000 --> 00:00:02,500",
    "[Judge Rivera] Good morning.",
    "",
    "2",
    "00:00:02,500 --> 00:00:06,120",
    "[Speaker 2] مرحبا بكم في المحكمة",
    "",
    "3",
    "00:00:07,000 --> 00:00:08,000",
    "[Speaker 2] ",
    "",
    "4",
    "00:59:59,000 --> 01:00:00,500",
    'Exhibit A -> exhibit B, "quoted"',
    "",
    "5",
    "01:02:00,000 --> 01:02:05,120",
    "[Speaker 3] <script>alert('x')</script> & more",
    "",
    "NOTE Summary",
    "Decision: adjourned.",
    "Next hearing -> May 3.",
  ),
  vtt: lines(
    "WEBVTT",
    "",
    "00:00.000 --> 00:02.500",
    "[Judge Rivera] Good morning.",
    "",
    "00:02.500 --> 00:06.120",
    "[Speaker 2] مرحبا بكم في المحكمة",
    "",
    "00:07.000 --> 00:08.000",
    "[Speaker 2] ",
    "",
    "59:59.000 --> 01:00:00.500",
    'Exhibit A -> exhibit B, "quoted"',
    "",
    "01:02:00.000 --> 01:02:05.120",
    "[Speaker 3] &lt;script>alert('x')&lt;/script> &amp; more",
    "",
    "NOTE Summary",
    "Decision: adjourned.",
    "Next hearing -> May 3.",
  ),
  html: lines(
    "<!doctype html>",
    '<html dir="ltr">',
    "<head>",
    '<meta charset="utf-8">',
    '<meta name="color-scheme" content="light">',
    "<title>Hearing &lt;A&gt; &amp; &quot;B&quot;</title>",
    lightStyle,
    "</head>",
    "<body>",
    '<main class="html printable" dir="ltr">',
    "<h1>Hearing &lt;A&gt; &amp; &quot;B&quot;</h1>",
    '<section class="transcript">',
    "<h2>Transcript</h2>",
    '<article class="segment"><div class="metadata">00:00.000 --&gt; 00:02.500 · Judge Rivera</div><p>Good morning.</p></article>',
    '<article class="segment"><div class="metadata">00:02.500 --&gt; 00:06.120 · Speaker 2</div><p>مرحبا بكم في المحكمة</p></article>',
    '<article class="segment"><div class="metadata">00:07.000 --&gt; 00:08.000 · Speaker 2</div><p></p></article>',
    '<article class="segment"><div class="metadata">59:59.000 --&gt; 01:00:00.500</div><p>Exhibit A --&gt; exhibit B, &quot;quoted&quot;</p></article>',
    '<article class="segment"><div class="metadata">01:02:00.000 --&gt; 01:02:05.120 · Speaker 3</div><p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; more</p></article>',
    "</section>",
    '<section class="summary">',
    "<h2>Summary</h2>",
    "<p>Decision: adjourned.<br><br>Next hearing --&gt; May 3.</p>",
    "</section>",
    "</main>",
    "</body>",
    "</html>",
  ),
  json: lines(
    "{",
    '  "direction": "ltr",',
    '  "title": "Hearing <A> & \\"B\\"",',
    '  "transcript": [',
    "    {",
    '      "text": "Good morning.",',
    '      "start": 0,',
    '      "stop": 2.5,',
    '      "speaker": 1,',
    '      "speakerName": "Judge Rivera"',
    "    },",
    "    {",
    '      "text": "مرحبا بكم في المحكمة",',
    '      "start": 2.5,',
    '      "stop": 6.12,',
    '      "speaker": 2',
    "    },",
    "    {",
    '      "text": "",',
    '      "start": 7,',
    '      "stop": 8,',
    '      "speaker": 2',
    "    },",
    "    {",
    '      "text": "Exhibit A --> exhibit B, \\"quoted\\"",',
    '      "start": 3599,',
    '      "stop": 3600.5',
    "    },",
    "    {",
    '      "text": "<script>alert(\'x\')</script> & more",',
    '      "start": 3720,',
    '      "stop": 3725.12,',
    '      "speaker": 3',
    "    }",
    "  ],",
    '  "summary": "Decision: adjourned.\\n\\nNext hearing --> May 3."',
    "}",
  ),
  csv: lines(
    "content,start,end,speaker,text",
    '"transcript","00:00:00.000","00:00:02.500","Judge Rivera","Good morning."',
    '"transcript","00:00:02.500","00:00:06.120","2","مرحبا بكم في المحكمة"',
    '"transcript","00:00:07.000","00:00:08.000","2",""',
    '"transcript","00:59:59.000","01:00:00.500","","Exhibit A --> exhibit B, ""quoted"""',
    '"transcript","01:02:00.000","01:02:05.120","3","<script>alert(\'x\')</script> & more"',
    '"summary","","","","Decision: adjourned.',
    "",
    'Next hearing --> May 3."',
  ),
};

describe("renderExport", () => {
  it.each(Object.keys(golden))("writes the fixture as %s", (format) => {
    expect(renderExport(format, segments, summary, options)).toBe(golden[format]);
  });

  it("covers every text format and no document format", () => {
    const textFormats = exportFormats.filter((f) => f.kind === "text").map((f) => f.id);
    expect(Object.keys(golden).sort()).toEqual([...textFormats].sort());
    for (const format of ["docx", "pdf", "rtf"]) {
      expect(renderExport(format, segments, summary, options)).toBeNull();
    }
  });

  it("writes a right-to-left dark page of the transcript alone", () => {
    const page = renderExport("html", segments.slice(0, 2), "ignored", {
      ...options,
      content: "transcript",
      title: "",
      theme: "dark",
      direction: "rtl",
    });
    expect(page).toBe(
      lines(
        "<!doctype html>",
        '<html dir="rtl">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="color-scheme" content="dark">',
        "<title></title>",
        darkStyle,
        "</head>",
        "<body>",
        '<main class="html printable" dir="rtl">',
        '<section class="transcript">',
        '<article class="segment"><div class="metadata">\u206600:00.000 --&gt; 00:02.500\u2069 · Judge Rivera</div><p>Good morning.</p></article>',
        '<article class="segment"><div class="metadata">\u206600:02.500 --&gt; 00:06.120\u2069 · Speaker 2</div><p>مرحبا بكم في المحكمة</p></article>',
        "</section>",
        "</main>",
        "</body>",
        "</html>",
      ),
    );
  });

  it("writes plain text and Markdown without metadata lines when times and speakers are off", () => {
    const bare = { ...options, content: "transcript", showTimestamps: false, showSpeakers: false, title: "" } as const;
    const three = segments.slice(0, 3);
    expect(renderExport("normal", three, summary, bare)).toBe("Good morning.\n\nمرحبا بكم في المحكمة\n\n");
    expect(renderExport("md", three, summary, bare)).toBe("Good morning.\n\nمرحبا بكم في المحكمة\n\n");
    expect(renderExport("csv", three, summary, bare)).toBe(
      lines("content,text", '"transcript","Good morning."', '"transcript","مرحبا بكم في المحكمة"', '"transcript",""'),
    );
    expect(JSON.parse(renderExport("json", three, summary, bare)!)).toEqual({
      direction: "ltr",
      transcript: [{ text: "Good morning." }, { text: "مرحبا بكم في المحكمة" }, { text: "" }],
    });
    // Subtitles carry times whatever the switch says.
    expect(renderExport("vtt", three.slice(0, 1), summary, bare)).toBe("WEBVTT\n\n00:00.000 --> 00:02.500\nGood morning.");
  });

  it("isolates the time range of a right-to-left plain text, leaving the speaker outside", () => {
    const rtl = { ...options, content: "transcript", direction: "rtl" } as const;
    expect(renderExport("normal", segments.slice(1, 2), "", rtl)).toBe(
      "\u206600:02.500 --> 00:06.120\u2069 · Speaker 2\nمرحبا بكم في المحكمة",
    );
  });

  it("writes one unnamed speaker's cue as SubRip", () => {
    const one = [{ start: 0, stop: 250, text: "Order in court.", speaker: 0 }];
    const unnamed = { ...options, content: "transcript", speakerNames: {} } as const;
    expect(renderExport("srt", one, "", unnamed)).toBe("1\n00:00:00,000 --> 00:00:02,500\n[Speaker 1] Order in court.");
  });

  describe("a summary-only export with an empty summary", () => {
    const summaryOnly = { ...options, content: "summary", title: "Hearing" } as const;
    it.each([
      ["srt", "NOTE Summary\n"],
      ["vtt", "WEBVTT\n\nNOTE Summary\n"],
      ["json", '{\n  "direction": "ltr",\n  "title": "Hearing",\n  "summary": ""\n}'],
      ["csv", 'content,start,end,speaker,text\n"summary","","","",""'],
      ["normal", ""],
      ["md", "# Hearing\n\n"],
    ])("as %s", (format, text) => {
      expect(renderExport(format, segments, "  ", summaryOnly)).toBe(text);
    });
  });

  it.each([
    ["srt", ""],
    ["vtt", "WEBVTT\n\n"],
    ["normal", ""],
  ])("writes a transcript without segments as %s", (format, text) => {
    expect(renderExport(format, [], summary, { ...options, content: "transcript" })).toBe(text);
  });

  it.each(["normal", "md", "srt", "vtt", "html", "csv"])("fails %s on a negative time", (format) => {
    const early = [{ start: -1, stop: 100, text: "x" }];
    expect(() => renderExport(format, early, "", options)).toThrow(NEGATIVE_TIMESTAMP_MESSAGE);
  });
});
