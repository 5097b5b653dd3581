import { render, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { resetLocaleForTests } from "../i18n/locale";
import { LaunchArgsHandler, type LaunchArgsServices } from "./LaunchArgsHandler";

function services(argv: unknown) {
  const asked: Array<[string, string]> = [];
  let second: (argv: unknown) => void = () => {};
  const s: LaunchArgsServices = {
    getArgv: async () => argv,
    onSecondInstance: (h) => ((second = h), () => {}),
    ask: async (message, title) => (asked.push([message, title]), true),
  };
  return { s, asked, secondInstance: (a: unknown) => second(a) };
}

beforeEach(() => {
  localStorage.clear();
  resetLocaleForTests();
  setLocale("en-US");
});

describe("launch arguments", () => {
  it("asks about a download link at start without a question mark, and from a second instance with one", async () => {
    const { s, asked, secondInstance } = services(["/usr/bin/lexora", "lexora://download/?url=https://models.example.org/m.bin"]);
    render(<LaunchArgsHandler services={s} />);
    await waitFor(() => expect(asked).toHaveLength(1));
    expect(asked[0]).toEqual(["Would you like to download the model from the website models.example.org", "Download model"]);
    secondInstance(["/usr/bin/lexora", "lexora://download/?url=https%3A%2F%2Fother.example%2Fx"]);
    secondInstance(["/usr/bin/lexora", "/tmp/a.mp3", "lexora://download/?url=https%3A%2F%2Fignored.example%2Fx"]);
    await waitFor(() => expect(asked).toHaveLength(2));
    expect(asked[1]).toEqual(["Would you like to download the model from the website other.example?", "Download model"]);
  });

  it("asks nothing when the arguments cannot be read", async () => {
    const { s, asked } = services(null);
    s.getArgv = () => Promise.reject("no arguments");
    render(<LaunchArgsHandler services={s} />);
    await Promise.resolve();
    expect(asked).toEqual([]);
  });
});
