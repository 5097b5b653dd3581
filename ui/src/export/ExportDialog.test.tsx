import { Provider as TooltipProvider } from "@radix-ui/react-tooltip";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { Toaster } from "sonner";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ConfigStore, getSetting, setConfigStoreForTests, setSetting } from "../settings/configStore";
import { ExportDialog, type ExportDialogServices, type ExportSource } from "./ExportDialog";
import { renderTranscriptPdf } from "./pdfExport";

// The PDF renderer reads its fonts from the page's assets, which the test DOM does not serve; its
// own tests render real documents.
vi.mock("./pdfExport", () => ({ renderTranscriptPdf: vi.fn() }));

const source: ExportSource = {
  name: "hearing.mp4",
  path: "/rec/hearing.mp4",
  segments: [{ start: 0, stop: 250, text: "Good morning.", speaker: 0 }],
  summary: null,
  speakerNames: {},
};

function fakeServices(overrides: Partial<ExportDialogServices> = {}) {
  const services: ExportDialogServices = {
    downloadsFolder: vi.fn(async () => "/home/ana/Downloads"),
    parentFolder: vi.fn(async (path: string) => path.slice(0, path.lastIndexOf("/"))),
    saveDialog: vi.fn(async () => "/home/ana/Downloads/chosen.txt"),
    writeText: vi.fn(async () => null),
    writeBytes: vi.fn(async () => null),
    copyText: vi.fn(async () => null),
    openPath: vi.fn(async () => null),
    ...overrides,
  };
  return services;
}

function Harness({ services, job = source, onSaved }: { services: ExportDialogServices; job?: ExportSource; onSaved?: () => void }) {
  const [open, setOpen] = useState(true);
  const [direction, setDirection] = useState<"ltr" | "rtl">("ltr");
  return (
    <TooltipProvider>
      <ExportDialog
        open={open}
        onOpenChange={setOpen}
        source={job}
        direction={direction}
        onDirectionChange={setDirection}
        onSaved={() => {
          onSaved?.();
          setOpen(false);
        }}
        services={services}
      />
      <Toaster />
    </TooltipProvider>
  );
}

const exportOptions = () => getSetting<Record<string, unknown>>("transcript.exportOptions", {});

beforeEach(() => {
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
});

describe("ExportDialog", () => {
  it("stores content 'transcript' on opening a job without a summary, whose Summary choice is disabled", async () => {
    setSetting("transcript.exportOptions", { content: "summary", theme: "dark" });
    render(<Harness services={fakeServices()} />);
    const dialog = await screen.findByRole("dialog", { name: "Export" });
    expect(dialog).toHaveAccessibleDescription("Choose what to export and how you'd like to use it.");
    await waitFor(() => expect(exportOptions()).toEqual({ format: "pdf", content: "transcript", theme: "dark", showTimestamps: false, showSpeakers: true }));
    expect(screen.getByRole("radio", { name: "Summary" })).toBeDisabled();
    expect(screen.getByRole("radio", { name: "Transcript" })).toBeChecked();
  });

  it("stores each choice, shows subtitles' timestamps as locked on, and offers Copy only for text formats", async () => {
    setSetting("transcript.exportOptions", { format: "pdf", showTimestamps: false });
    render(<Harness services={fakeServices()} />);
    await screen.findByRole("dialog", { name: "Export" });
    expect(screen.queryByRole("button", { name: "Copy" })).not.toBeInTheDocument();
    expect(screen.getByText("A printable document.")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("radio", { name: "SRT" }));
    expect(exportOptions().format).toBe("srt");
    const timestamps = screen.getByRole("switch", { name: "Show timestamps" });
    expect(timestamps).toBeChecked();
    expect(timestamps).toBeDisabled();
    expect(exportOptions().showTimestamps).toBe(false);
    expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();

    await userEvent.click(screen.getByRole("radio", { name: "Plain text" }));
    expect(screen.getByRole("switch", { name: "Show timestamps" })).not.toBeChecked();
    await userEvent.click(screen.getByRole("switch", { name: "Show timestamps" }));
    await userEvent.click(screen.getByRole("switch", { name: "Show speakers" }));
    await userEvent.click(screen.getByRole("radio", { name: "Dark" }));
    expect(exportOptions()).toEqual({ format: "normal", content: "transcript", theme: "dark", showTimestamps: true, showSpeakers: false });

    await userEvent.click(screen.getByRole("radio", { name: "RTL" }));
    expect(screen.getByRole("radio", { name: "RTL" })).toBeChecked();
    expect(exportOptions()).not.toHaveProperty("direction");
  });

  it("copies the preview text and says so in the toast area, which places it clear of the dialog's buttons", async () => {
    setSetting("transcript.exportOptions", { format: "srt" });
    const services = fakeServices();
    render(<Harness services={services} />);
    await userEvent.click(await screen.findByRole("button", { name: "Copy" }));
    expect(services.copyText).toHaveBeenCalledWith("1\n00:00:00,000 --> 00:00:02,500\n[Speaker 1] Good morning.");
    const copied = await screen.findByText("Copied to clipboard");
    // The toast brings no corner of its own: it stands in the toast area's one stack.
    expect(copied.closest("[data-sonner-toaster]")).toHaveAttribute("data-y-position", "bottom");
    expect(copied.closest("[data-sonner-toaster]")).toHaveAttribute("data-x-position", "right");
  });

  it("saves where the user chose, says so with the proposed name and closes", async () => {
    setSetting("transcript.exportOptions", { format: "normal" });
    const services = fakeServices();
    const onSaved = vi.fn();
    render(<Harness services={services} onSaved={onSaved} />);
    await userEvent.click(await screen.findByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(services.saveDialog).toHaveBeenCalledWith({
      defaultPath: "/home/ana/Downloads/hearing.txt",
      filters: [{ name: "", extensions: ["txt"] }],
      canCreateDirectories: true,
    });
    expect(services.writeText).toHaveBeenCalledWith("/home/ana/Downloads/chosen.txt", "Speaker 1\nGood morning.");
    expect(await screen.findByText("Saved Successfully!")).toBeInTheDocument();
    expect(screen.getByText("hearing.txt")).toBeInTheDocument();
    // A click event alone: the toast's pointer handling needs pointer capture, which the test DOM lacks.
    fireEvent.click(screen.getByRole("button", { name: "Show in folder" }));
    expect(services.openPath).toHaveBeenCalledWith("/home/ana/Downloads/chosen.txt");
    expect(screen.queryByRole("dialog", { name: "Export" })).not.toBeInTheDocument();
  });

  it("writes a word-processor document as bytes, proposing the media's folder when the downloads folder is unknown", async () => {
    setSetting("transcript.exportOptions", { format: "docx" });
    const services = fakeServices({ downloadsFolder: vi.fn(async () => Promise.reject("no downloads folder")) });
    const onSaved = vi.fn();
    render(<Harness services={services} onSaved={onSaved} />);
    await userEvent.click(await screen.findByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(vi.mocked(services.saveDialog).mock.calls[0][0].defaultPath).toBe("/rec/hearing.docx");
    const bytes = vi.mocked(services.writeBytes).mock.calls[0][1];
    expect(String.fromCharCode(bytes[0], bytes[1])).toBe("PK");
  });

  it("saves a PDF that had to leave characters out, and names them in a warning that stays", async () => {
    setSetting("transcript.exportOptions", { format: "pdf" });
    const pdfBytes = new Uint8Array([0x25, 0x50, 0x44, 0x46]);
    vi.mocked(renderTranscriptPdf).mockResolvedValue({ bytes: pdfBytes, undrawable: ["გ", "ა"] });
    const services = fakeServices();
    const onSaved = vi.fn();
    render(<Harness services={services} onSaved={onSaved} />);
    await userEvent.click(await screen.findByRole("button", { name: "Save" }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(services.writeBytes).toHaveBeenCalledWith("/home/ana/Downloads/chosen.txt", pdfBytes);
    expect(await screen.findByText("Saved Successfully!")).toBeInTheDocument();
    expect(screen.getByText("The PDF leaves out characters that no font at hand can draw: გ ა")).toBeInTheDocument();
  });

  it.each([
    { title: "the save dialog is cancelled", overrides: { saveDialog: vi.fn(async () => null) }, said: null },
    {
      title: "writing fails, and says why",
      overrides: { writeText: vi.fn(async () => Promise.reject("failed to open file: No space left on device")) },
      said: "/home/ana/Downloads/chosen.txt could not be saved: failed to open file: No space left on device",
    },
    {
      title: "the save dialog fails, and says why",
      overrides: { saveDialog: vi.fn(async () => Promise.reject("dialogs are not available")) },
      said: "hearing.csv could not be saved: dialogs are not available",
    },
  ])("stays open when $title", async ({ overrides, said }) => {
    setSetting("transcript.exportOptions", { format: "csv" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    const services = fakeServices(overrides);
    const onSaved = vi.fn();
    render(<Harness services={services} onSaved={onSaved} />);
    const save = await screen.findByRole("button", { name: "Save" });
    await userEvent.click(save);
    await waitFor(() => expect(save).toBeEnabled());
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Export" })).toBeInTheDocument();
    if (said) expect(await screen.findByText(said)).toBeInTheDocument();
    else expect(screen.queryByText(/could not be saved/)).not.toBeInTheDocument();
  });

  it("opens one save dialog for a Save clicked twice before the page is drawn again", async () => {
    setSetting("transcript.exportOptions", { format: "normal" });
    let answer!: (path: string | null) => void;
    const services = fakeServices({ saveDialog: vi.fn(() => new Promise<string | null>((resolve) => (answer = resolve))) });
    const onSaved = vi.fn();
    render(<Harness services={services} onSaved={onSaved} />);
    const save = await screen.findByRole("button", { name: "Save" });
    // Two clicks in one task: React has not drawn the disabled button between them.
    save.click();
    save.click();
    await waitFor(() => expect(services.saveDialog).toHaveBeenCalled());
    answer("/home/ana/Downloads/chosen.txt");
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(services.saveDialog).toHaveBeenCalledTimes(1);
    expect(services.writeText).toHaveBeenCalledTimes(1);
  });

  it("saves nothing for a job with neither segments nor a summary", async () => {
    const services = fakeServices();
    render(<Harness services={services} job={{ ...source, segments: [] }} />);
    await userEvent.click(await screen.findByRole("button", { name: "Save" }));
    expect(services.saveDialog).not.toHaveBeenCalled();
  });
});
