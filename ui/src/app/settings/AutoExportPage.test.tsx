import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../../settings/configStore";
import { PreferencesProvider, type PreferencesServices } from "../../settings";
import * as shell from "../../shell/settingsServices";
import { AutoExportPage, AutoExportRow } from "./AutoExportPage";
import { SettingsDialogContext } from "../../components/settings/dialogContext";
import { NO_PRODUCT_ADDRESSES } from "../../components/settings/productLinks";

vi.mock("../../shell/settingsServices", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell/settingsServices")>()),
  pickFolder: vi.fn(),
}));

const preferenceServices: PreferencesServices = {
  keepAwakeStart: async () => null,
  keepAwakeStop: async () => null,
  readAnalytics: async () => undefined,
  writeAnalytics: async () => {},
};

function renderWith(children: React.ReactNode, openSubPage = vi.fn()) {
  render(
    <PreferencesProvider services={preferenceServices}>
      <SettingsDialogContext.Provider value={{ openSubPage, appDisplayText: "", version: null, defaultProjectsFolder: "/docs/Zuvo", links: NO_PRODUCT_ADDRESSES }}>
        {children}
      </SettingsDialogContext.Provider>
    </PreferencesProvider>,
  );
  return { openSubPage };
}

const stored = () => getSetting<Record<string, unknown>>("transcription.autoExport", {});

beforeEach(() => {
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
});

describe("AutoExportPage", () => {
  it("keeps the formats in the order they were picked and never empties the list", async () => {
    renderWith(<AutoExportPage />);
    const chips = screen.getByRole("group", { name: "Formats" });
    expect(within(chips).getAllByRole("button").map((chip) => chip.textContent)).toEqual(["VTT", "SRT", "TXT", "MD", "JSON", "CSV", "DOCX", "PDF", "HTML"]);
    expect(within(chips).getByRole("button", { name: "VTT" })).toHaveAttribute("aria-pressed", "true");

    await userEvent.click(within(chips).getByRole("button", { name: "PDF" }));
    await userEvent.click(within(chips).getByRole("button", { name: "TXT" }));
    expect(stored()).toEqual({ enabled: false, formats: ["vtt", "pdf", "normal"], destination: "beside", folder: null, replace: false });
    await userEvent.click(within(chips).getByRole("button", { name: "VTT" }));
    await userEvent.click(within(chips).getByRole("button", { name: "PDF" }));
    await userEvent.click(within(chips).getByRole("button", { name: "TXT" }));
    expect(stored().formats).toEqual(["normal"]);
    expect(screen.getByRole("radio", { name: "Next to each recording" })).toHaveAccessibleDescription("interview.mp4 → interview.txt in the same folder");
  });

  it("chooses a destination; a picked folder selects “A folder I choose”, a cancelled pick changes nothing", async () => {
    setSetting("transcription.autoExport", { enabled: true });
    renderWith(<AutoExportPage />);
    expect(screen.getByRole("radio", { name: "Next to each recording" })).toBeChecked();
    const folder = screen.getByRole("radio", { name: "A folder I choose" });
    expect(folder).toHaveAccessibleDescription("No folder chosen yet; until then, files go to the projects folder");

    await userEvent.click(screen.getByRole("radio", { name: "The projects folder" }));
    expect(stored().destination).toBe("projects");

    vi.mocked(shell.pickFolder).mockResolvedValueOnce(null);
    await userEvent.click(screen.getByRole("button", { name: "Choose…" }));
    expect(stored()).toMatchObject({ destination: "projects", folder: null });

    vi.mocked(shell.pickFolder).mockResolvedValueOnce("/srv/court");
    await userEvent.click(screen.getByRole("button", { name: "Choose…" }));
    expect(stored()).toMatchObject({ enabled: true, destination: "folder", folder: "/srv/court" });
    expect(screen.getByRole("radio", { name: "A folder I choose" })).toBeChecked();
    expect(screen.getByRole("radio", { name: "A folder I choose" })).toHaveAccessibleDescription("/srv/court");
  });

  it("binds the switches to their records, filling in their defaults", async () => {
    renderWith(<AutoExportPage />);
    await userEvent.click(screen.getByRole("switch", { name: "Auto-export" }));
    await userEvent.click(screen.getByRole("switch", { name: "Replace files that already exist" }));
    await userEvent.click(screen.getByRole("switch", { name: "Show timestamps" }));
    expect(stored()).toEqual({ enabled: true, formats: ["vtt"], destination: "beside", folder: null, replace: true });
    expect(getSetting("transcript.exportOptions", {})).toEqual({ format: "pdf", content: "transcript", theme: "light", showTimestamps: true, showSpeakers: true });
  });
});

describe("AutoExportRow", () => {
  it("describes the settings while on, switches them and opens the page", async () => {
    setSetting("transcription.autoExport", { formats: ["vtt", "docx"], destination: "projects" });
    const { openSubPage } = renderWith(<AutoExportRow />);
    const toggle = screen.getByRole("switch", { name: "Auto-export" });
    expect(toggle).toHaveAccessibleDescription("Export every transcript as soon as it finishes.");
    await userEvent.click(toggle);
    expect(toggle).toHaveAccessibleDescription("VTT, DOCX · The projects folder");
    expect(stored()).toMatchObject({ enabled: true, formats: ["vtt", "docx"], destination: "projects" });
    await userEvent.click(screen.getByRole("button", { name: "Change…" }));
    expect(openSubPage).toHaveBeenCalledWith("auto-export");
  });
});
