import { describe, expect, it } from "vitest";
import { panelAfterClick, type InputPanel } from "./inputPanel";

describe("input panel switch", () => {
  it.each<[InputPanel, InputPanel, boolean, InputPanel | null]>([
    ["none", "record", false, "record"],
    ["record", "link", false, "link"],
    ["link", "none", false, "none"],
    ["link", "link", false, null],
    ["record", "none", true, null],
    ["record", "link", true, null],
    ["none", "record", true, null],
  ])("from %s a click on %s (recording %s) gives %s", (current, clicked, recording, expected) => {
    expect(panelAfterClick(current, clicked, recording)).toBe(expected);
  });
});
