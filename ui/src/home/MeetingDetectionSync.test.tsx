import { act, render, waitFor } from "@testing-library/react";
import { beforeEach, expect, it, vi } from "vitest";
import { ConfigStore, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { MeetingDetectionSync } from "./MeetingDetectionSync";

beforeEach(() => setConfigStoreForTests(new ConfigStore(null)));

function fakeBackend(stored: boolean) {
  return { get: vi.fn(async () => stored), set: vi.fn(async (_enabled: boolean) => null) };
}

it.each([
  { name: "hands a differing value over at mount", page: true, backend: false, atMount: [[true]] },
  { name: "leaves an equal value alone at mount", page: false, backend: false, atMount: [] },
])("$name, and every change after it", async ({ page, backend: stored, atMount }) => {
  setSetting("recording.meetingDetectionEnabled", page);
  const backend = fakeBackend(stored);
  render(<MeetingDetectionSync backend={backend} />);
  await waitFor(() => expect(backend.get).toHaveBeenCalledTimes(1));
  await act(async () => {});
  expect(backend.set.mock.calls).toEqual(atMount);

  await act(async () => setSetting("recording.meetingDetectionEnabled", !page));
  await act(async () => setSetting("recording.meetingDetectionEnabled", page));
  expect(backend.set.mock.calls).toEqual([...atMount, [!page], [page]]);
});

it("only logs a failed hand-over", async () => {
  const log = vi.spyOn(console, "error").mockImplementation(() => {});
  const backend = { get: vi.fn(async () => false), set: vi.fn(async () => Promise.reject("backend gone")) };
  setSetting("recording.meetingDetectionEnabled", true);
  render(<MeetingDetectionSync backend={backend} />);
  await waitFor(() => expect(log).toHaveBeenCalledWith("Failed to sync meeting detection:", "backend gone"));
  log.mockRestore();
});
