import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useFrameSession } from "../frame/frameSession";
import { SessionProvider, useSession } from "./SessionProvider";

const backend = vi.hoisted(() => ({
  transcribe: vi.fn(),
  globFiles: vi.fn(),
}));

vi.mock("../shell/queueServices", () => ({
  transcribe: backend.transcribe,
  abortTranscribe: vi.fn(() => Promise.resolve()),
  globFiles: backend.globFiles,
  listenTranscribeEvents: vi.fn(() => () => {}),
  pickMediaPaths: vi.fn(async () => null),
  openFilesDialog: vi.fn(async () => null),
}));
vi.mock("../shell/fileServices", () => ({ baseName: async (path: string) => path.split("/").pop() }));
vi.mock("../shell", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../shell")>()),
  keepAwakeStart: vi.fn(() => Promise.resolve(null)),
  keepAwakeStop: vi.fn(() => Promise.resolve(null)),
}));
vi.mock("../transcript/projectStore", () => ({
  projectStore: { createProject: vi.fn(async () => null), renameProject: vi.fn(), updateProjectSegments: vi.fn() },
  notifyTranscriptsChanged: vi.fn(),
}));

/** What the frame sees of the session, as a list. */
function FrameProbe() {
  const session = useFrameSession();
  return (
    <ul aria-label={`jobs ${session.mode}`}>
      {session.jobs.map((job) => <li key={job.id}>{`${job.id} ${job.status}`}</li>)}
    </ul>
  );
}

afterEach(() => vi.clearAllMocks());

describe("SessionProvider", () => {
  it("useSession outside the provider says where it belongs", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useSession())).toThrow("useSession must be used inside <SessionProvider>");
  });

  it("files dropped on the frame are asked for, transcribed and shown as the frame's jobs", async () => {
    let answer!: (value: { segments: unknown[] }) => void;
    backend.transcribe.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    backend.globFiles.mockResolvedValue(["/rec/b.wav"]);
    const askConsent = vi.fn(async () => true);
    let dropped!: (paths: string[]) => void;
    function Dropper() {
      dropped = useFrameSession().onFilesDropped;
      return null;
    }
    render(
      <SessionProvider askConsent={askConsent}>
        <FrameProbe />
        <Dropper />
      </SessionProvider>,
    );
    expect(screen.getByRole("list", { name: "jobs idle" })).toBeEmptyDOMElement();
    act(() => dropped(["/m/a.mp3", "/rec"]));
    expect(await screen.findByText("job-1 running")).toBeInTheDocument();
    expect(screen.getByText("job-2 queued")).toBeInTheDocument();
    expect(askConsent).toHaveBeenCalledTimes(1);
    expect(askConsent).toHaveBeenCalledWith(2);
    expect(backend.transcribe).toHaveBeenCalledWith({ path: "/m/a.mp3", lang: "es-US", diarize: false });
    await act(async () => answer({ segments: [] }));
    expect(await screen.findByText("job-2 running")).toBeInTheDocument();
    await act(async () => answer({ segments: [] }));
    expect(await screen.findByText("job-2 done")).toBeInTheDocument();
    expect(screen.getByRole("list", { name: "jobs done" })).toBeInTheDocument();
  });
});
