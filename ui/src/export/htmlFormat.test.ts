// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderHtml } from "./htmlFormat";
import type { ExportRenderOptions } from "./renderOptions";

const options: ExportRenderOptions = {
  content: "both",
  showTimestamps: true,
  showSpeakers: true,
  theme: "light",
  title: "</title><script>alert(1)</script>",
  direction: "ltr",
  speakerLabel: "Speaker",
  speakerNames: { "0": '"><img src=x onerror=alert(1)>' },
};

const hostileTexts = [
  "<script>alert('x')</script>",
  "<img src=x onerror=alert(1)> & &amp; \"quoted\" 'single'",
  "first line\r\nsecond line\nthird",
];

describe("the HTML page of untrusted text", () => {
  const page = renderHtml(
    hostileTexts.map((text, index) => ({ start: index * 100, stop: index * 100 + 50, text, speaker: 0 })),
    "<b>summary</b>\nnext line",
    options,
  );
  const document = new DOMParser().parseFromString(page, "text/html");

  it("holds no element that the text could have smuggled in", () => {
    expect(document.querySelectorAll("script, img, b")).toHaveLength(0);
    expect([...document.querySelectorAll("*")].some((element) => element.hasAttribute("onerror"))).toBe(false);
  });

  it("shows every text exactly as written, line breaks as breaks", () => {
    expect(document.title).toBe(options.title);
    expect(document.querySelector("h1")?.textContent).toBe(options.title);
    const paragraphs = [...document.querySelectorAll("article.segment p")];
    expect(paragraphs.map((p) => p.textContent)).toEqual([
      hostileTexts[0],
      hostileTexts[1],
      "first linesecond linethird",
    ]);
    expect(paragraphs[2].querySelectorAll("br")).toHaveLength(2);
    const metadata = [...document.querySelectorAll(".metadata")].map((div) => div.textContent);
    expect(metadata[0]).toBe('00:00.000 --> 00:00.500 · "><img src=x onerror=alert(1)>');
    const summary = document.querySelector("section.summary p")!;
    expect(summary.textContent).toBe("<b>summary</b>next line");
    expect(summary.querySelectorAll("br")).toHaveLength(1);
  });

  it("keeps a damaged direction or theme setting out of the markup", () => {
    const damaged = renderHtml([], "", {
      ...options,
      direction: '"><script>x</script>' as never,
      theme: "neon" as never,
    });
    const parsed = new DOMParser().parseFromString(damaged, "text/html");
    expect(parsed.querySelectorAll("script")).toHaveLength(0);
    expect(parsed.documentElement.getAttribute("dir")).toBe("ltr");
    expect(parsed.querySelector('meta[name="color-scheme"]')?.getAttribute("content")).toBe("light");
  });
});
