import { act, render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { CloudConsentProvider, useCloudConsent } from "./CloudConsentProvider";

let consent!: ReturnType<typeof useCloudConsent>;
function Probe() {
  consent = useCloudConsent();
  return <p>{`remembered ${consent.remembered}`}</p>;
}

function renderProvider() {
  render(
    <CloudConsentProvider>
      <Probe />
    </CloudConsentProvider>,
  );
}

/** Starts a request and answers its promise with what it settled to. */
function ask(count: number): Promise<boolean> {
  let answer!: Promise<boolean>;
  act(() => {
    answer = consent.request(count);
  });
  return answer;
}

beforeEach(() => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setLocale("en-US", { reload: false });
  setConfigStoreForTests(new ConfigStore(null));
});

describe("cloud consent", () => {
  it("the hook outside its provider says where it belongs", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useCloudConsent())).toThrow("useCloudConsent must be used within CloudConsentProvider");
  });

  it.each([
    { count: 1, title: "This audio will be sent to the cloud" },
    { count: 4, title: "These 4 files will be sent to the cloud" },
  ])("a request for $count files is titled “$title”", async ({ count, title }) => {
    renderProvider();
    void ask(count);
    const dialog = await screen.findByRole("dialog", { name: title });
    expect(dialog).toHaveAccessibleDescription(/uploads the audio to Orvanel's servers/);
    expect(screen.getByText("If the recording is confidential, make sure your client has authorized this processing.")).toBeInTheDocument();
  });

  it("accepting sends this time and asks again next time", async () => {
    renderProvider();
    const answer = ask(2);
    await userEvent.click(await screen.findByRole("button", { name: "Send and transcribe" }));
    await expect(answer).resolves.toBe(true);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(getSetting("cloud.consentRemembered", false)).toBe(false);
    void ask(1);
    expect(await screen.findByRole("dialog", { name: "This audio will be sent to the cloud" })).toBeInTheDocument();
  });

  it("accepting with “Don't ask again” remembers the choice and the next run is not asked", async () => {
    renderProvider();
    const answer = ask(3);
    await userEvent.click(await screen.findByRole("switch", { name: "Don't ask again on this computer" }));
    await userEvent.click(screen.getByRole("button", { name: "Send and transcribe" }));
    await expect(answer).resolves.toBe(true);
    expect(getSetting("cloud.consentRemembered", false)).toBe(true);
    expect(screen.getByText("remembered true")).toBeInTheDocument();
    await expect(ask(5)).resolves.toBe(true);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each([
    { way: "Cancel", leave: () => userEvent.click(screen.getByRole("button", { name: "Cancel" })) },
    { way: "Escape", leave: () => userEvent.keyboard("{Escape}") },
    { way: "the close cross", leave: () => userEvent.click(screen.getByRole("button", { name: /close/i })) },
  ])("leaving by $way refuses and remembers nothing, even with the switch on", async ({ leave }) => {
    renderProvider();
    const answer = ask(2);
    await userEvent.click(await screen.findByRole("switch", { name: "Don't ask again on this computer" }));
    await leave();
    await expect(answer).resolves.toBe(false);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(getSetting("cloud.consentRemembered", false)).toBe(false);
  });

  it("every new request opens with the switch off", async () => {
    renderProvider();
    const first = ask(1);
    await userEvent.click(await screen.findByRole("switch", { name: "Don't ask again on this computer" }));
    const second = ask(2);
    await expect(first).resolves.toBe(false);
    expect(await screen.findByRole("dialog", { name: "These 2 files will be sent to the cloud" })).toBeInTheDocument();
    expect(screen.getByRole("switch", { name: "Don't ask again on this computer" })).not.toBeChecked();
    await userEvent.click(screen.getByRole("button", { name: "Send and transcribe" }));
    await expect(second).resolves.toBe(true);
    expect(getSetting("cloud.consentRemembered", false)).toBe(false);
  });

  it("switching the settings' remembered choice off brings the dialog back", async () => {
    setSetting("cloud.consentRemembered", true);
    renderProvider();
    await expect(ask(1)).resolves.toBe(true);
    act(() => consent.setRemembered(false));
    void ask(1);
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });

  it("speaks Spanish when the display language is Spanish", async () => {
    setLocale("es-ES", { reload: false });
    renderProvider();
    void ask(4);
    expect(await screen.findByRole("dialog", { name: "Estos 4 archivos se enviarán a la nube" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Enviar y transcribir" })).toBeInTheDocument();
    expect(screen.getByRole("switch", { name: "No volver a preguntar en este ordenador" })).toBeInTheDocument();
  });
});
