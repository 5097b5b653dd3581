import { act, render } from "@testing-library/react";
import { beforeEach, expect, it, vi } from "vitest";
import { ConfigStore, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { MeetingDetectionSync } from "./MeetingDetectionSync";

beforeEach(() => setConfigStoreForTests(new ConfigStore(null)));

it("hands the meeting-detection setting to the backend at mount and at every change", async () => {
  const apply = vi.fn(async (_enabled: boolean) => null);
  render(<MeetingDetectionSync apply={apply} />);
  expect(apply.mock.calls).toEqual([[false]]);

  act(() => setSetting("recording.meetingDetectionEnabled", true));
  act(() => setSetting("recording.meetingDetectionEnabled", false));
  expect(apply.mock.calls).toEqual([[false], [true], [false]]);
});

it("only logs a failed hand-over", async () => {
  const log = vi.spyOn(console, "error").mockImplementation(() => {});
  const apply = vi.fn(async () => Promise.reject("backend gone"));
  render(<MeetingDetectionSync apply={apply} />);
  await act(async () => {});
  expect(log).toHaveBeenCalledWith("Failed to sync meeting detection:", "backend gone");
  log.mockRestore();
});
