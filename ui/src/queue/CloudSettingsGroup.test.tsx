import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { showToast } from "../components/toasts";
import { LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { invoke } from "../shell";
import { CloudSettingsGroup } from "./CloudSettingsGroup";

vi.mock("../shell", async (importOriginal) => ({ ...(await importOriginal<typeof import("../shell")>()), invoke: vi.fn() }));
vi.mock("../components/toasts", () => ({ showToast: vi.fn() }));

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  setConfigStoreForTests(new ConfigStore(null));
  vi.mocked(invoke).mockReset();
  vi.mocked(showToast).mockReset();
});

describe("cloud transcription settings", () => {
  it("“Ask before sending audio” shows and stores the opposite of the remembered consent", async () => {
    setSetting("cloud.consentRemembered", true);
    render(<CloudSettingsGroup />);
    expect(screen.getByRole("heading", { name: "Cloud transcription" })).toBeInTheDocument();
    const ask = screen.getByRole("switch", { name: "Ask before sending audio" });
    expect(ask).not.toBeChecked();
    expect(ask).toHaveAccessibleDescription("Shows the notice before each transcription leaves this computer.");
    await userEvent.click(ask);
    expect(getSetting("cloud.consentRemembered", true)).toBe(false);
    expect(ask).toBeChecked();
    await userEvent.click(ask);
    expect(getSetting("cloud.consentRemembered", false)).toBe(true);
  });

  it("the record of audio sent is shown in the file manager", async () => {
    vi.mocked(invoke).mockImplementation(async (command) => (command === "cloud_audit_path" ? "/cfg/cloud_audit.jsonl" : null));
    render(<CloudSettingsGroup />);
    await userEvent.click(screen.getByRole("button", { name: /^Show the record of audio sent/ }));
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
    expect(vi.mocked(invoke).mock.calls).toEqual([["cloud_audit_path"], ["open_path", { path: "/cfg/cloud_audit.jsonl" }]]);
    expect(showToast).not.toHaveBeenCalled();
  });

  it.each([
    { failing: "cloud_audit_path", calls: 1 },
    { failing: "open_path", calls: 2 },
  ])("a failure of $failing is logged and shown as an error toast", async ({ failing, calls }) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.mocked(invoke).mockImplementation(async (command) => {
      if (command === failing) throw new Error("no such folder");
      return "/cfg/cloud_audit.jsonl";
    });
    render(<CloudSettingsGroup />);
    await userEvent.click(screen.getByRole("button", { name: /^Show the record of audio sent/ }));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith({ kind: "error", title: "no such folder" }));
    expect(invoke).toHaveBeenCalledTimes(calls);
    expect(logged).toHaveBeenCalledWith("could not reveal the cloud audit log:", expect.anything());
  });
});
