import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeRecordingBackend, recordingPage, type FakeRecordingBackend } from "../../home/recordingBackend.testSupport";
import { createOnWriter, createProjectWriters } from "../../projects/projectWriters";
import { setLocale, type Locale } from "../../i18n";
import type { RecordStorage } from "../../shell/recordServices";
import { finishWorkBeforeExit, noticeExitWaitsForRoom, type ExitNotices } from "./exitWork";

const recordingSince = (startedAt: number) => ({ phase: "recording" as const, startedAt, devices: [], recordingName: null });

/** A page whose recordings' projects are made on its writers, as in the application; each copy waits for the test. */
function work(fake: FakeRecordingBackend, options: { connected?: boolean; failing?: boolean } = {}) {
  const writers = createProjectWriters();
  let releaseCopy!: () => void;
  const copying = new Promise<void>((resolve) => (releaseCopy = resolve));
  const page = recordingPage(fake, {
    connected: options.connected,
    end: {
      createProject: (created) =>
        createOnWriter(writers, writers.newKey(), async () => {
          await copying;
          if (options.failing) throw new Error("disk full");
          return { recordPath: `/p/${created.name}/transcript.zuvo.json`, mediaPath: `/p/${created.name}/audio.wav` };
        }),
    },
  });
  const notices: string[] = [];
  const finished = () => finishWorkBeforeExit({ recording: page.recording, writers }, (message) => notices.push(message)).then(() => "finished");
  return { ...page, writers, releaseCopy, notices, finished };
}

/**
 * Whether closing still waits once the page has had all the time it could want: a test that asks
 * holds the clock, which this steps a minute on, running every poll and grace period of the page.
 */
async function stillWaiting(finished: Promise<string>): Promise<string> {
  await vi.advanceTimersByTimeAsync(60_000);
  return Promise.race([finished, Promise.resolve("waiting")]);
}

describe("finishing the work before the process ends", () => {
  afterEach(() => vi.useRealTimers());

  it("stops a running recording and waits until it is a project, and for the writes on their way", async () => {
    vi.useFakeTimers();
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(Date.now() - 5000);
    const w = work(fake);
    await expectRecordingShown(w);
    let editWritten = false;
    void w.writers.write("job-1", async () => void (editWritten = true));

    const finished = w.finished();
    await vi.waitFor(() => expect(fake.backend.running?.phase).toBe("finishing"));
    fake.finish();
    // The recording's project is still being made: closing must wait for it.
    expect(await stillWaiting(finished)).toBe("waiting");
    w.releaseCopy();
    expect(await finished).toBe("finished");
    expect(fake.backend.outcomes).toEqual(["saved rec-1"]);
    expect(editWritten).toBe(true);
    expect(w.notices).toEqual(["Saving your work before closing…"]);
  });

  it("does not wait for the project of a recording another page took, once the backend no longer lists it", async () => {
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(Date.now() - 5000);
    const other = work(fake);
    const closing = work(fake);
    await expectRecordingShown(closing);
    closing.page.drop(); // so the other page hears the end and takes the recording

    const finished = closing.finished();
    await vi.waitFor(() => expect(fake.backend.running?.phase).toBe("finishing"));
    fake.finish();
    expect(await finished).toBe("finished");
    expect(fake.backend.outcomes).toEqual([]);
    other.releaseCopy();
    await other.recording.settled();
    expect(fake.backend.outcomes).toEqual(["saved rec-1"]);
  });

  it("does not wait for a recording it could not make a project of: the backend keeps it for the next start", async () => {
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(Date.now() - 5000);
    const w = work(fake, { failing: true });
    await expectRecordingShown(w);
    w.releaseCopy();

    const finished = w.finished();
    await vi.waitFor(() => expect(fake.backend.running?.phase).toBe("finishing"));
    fake.finish();
    expect(await finished).toBe("finished");
    expect(fake.backend.outcomes).toEqual(["returned rec-1"]);
    expect(fake.backend.awaiting).toHaveLength(1);
  });

  it("makes a project of a recording that awaits it although its end was never heard here", async () => {
    const fake = fakeRecordingBackend();
    fake.backend.awaiting.push({ id: "rec-9", path: "/work/day/a.wav", name: "a.wav", warning: null, startedAt: 5, recordingName: null, recovered: false });
    const w = work(fake, { connected: false });
    w.releaseCopy();
    expect(await w.finished()).toBe("finished");
    expect(fake.backend.outcomes).toEqual(["saved rec-9"]);
  });

  it("with only writes on their way, says so and waits for them", async () => {
    vi.useFakeTimers();
    const w = work(fakeRecordingBackend());
    let release!: () => void;
    void w.writers.write("job-1", () => new Promise<void>((resolve) => (release = resolve)));
    const finished = w.finished();
    expect(await stillWaiting(finished)).toBe("waiting");
    release();
    expect(await finished).toBe("finished");
    expect(w.notices).toEqual(["Saving your work before closing…"]);
  });

  it("says nothing and stops nothing when no work is on its way", async () => {
    const w = work(fakeRecordingBackend());
    expect(await w.finished()).toBe("finished");
    expect(w.page.services.stopRecord).not.toHaveBeenCalled();
    expect(w.notices).toEqual([]);
  });
});

describe("the notice while the exit waits for the recording", () => {
  const FOLDER = "/home/ana/.local/state/com.orvanelworks.lexora/zuvo_temp_2026-03-01";
  const refused: RecordStorage = { writing: false, reason: "No space left on device", diskFull: true, folder: FOLDER, heldSeconds: 4, canHoldSeconds: 60, lostSeconds: 0 };
  afterEach(() => setLocale("en-US"));

  it.each<[Locale, string, string, string]>([
    [
      "en-US",
      "Lexora AI quits once the recording is saved",
      `The recording waits for room on the disk. Free space on the disk that holds ${FOLDER}: the recording is then saved and Lexora AI quits by itself.`,
      "Saving your work before closing…",
    ],
    [
      "es-ES",
      "Lexora AI se cerrará cuando la grabación esté guardada",
      `La grabación espera espacio en el disco. Libera espacio en el disco que contiene ${FOLDER}: entonces la grabación se guarda y Lexora AI se cierra sola.`,
      "Guardando tu trabajo antes de cerrar…",
    ],
  ])("%s: stays while the disk refuses the recording, gives way to the saving notice once there is room, and goes when taken away", async (locale, title, description, saving) => {
    setLocale(locale);
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(Date.now() - 5000);
    const w = work(fake);
    await expectRecordingShown(w);
    fake.storage(refused);
    const told: string[] = [];
    const notices: ExitNotices = {
      show: (notice) => void told.push(`${notice.id} ${notice.kind} ${notice.title} | ${notice.description ?? ""} | ${notice.duration}`),
      dismiss: (id) => void told.push(`dismiss ${id}`),
    };

    const end = noticeExitWaitsForRoom({ recording: w.recording, writers: w.writers }, notices);
    // Reports that say the same leave the notice as it is.
    fake.storage({ ...refused, heldSeconds: 9 });
    fake.storage({ ...refused, writing: true, reason: null, diskFull: false });
    end();
    expect(told).toEqual([
      `exit-waits-for-room warning ${title} | ${description} | Infinity`,
      `exit-waits-for-room info ${saving} |  | Infinity`,
      "dismiss exit-waits-for-room",
    ]);
  });
});

async function expectRecordingShown(w: ReturnType<typeof work>) {
  await vi.waitFor(() => expect(w.recording.view().phase).toBe("recording"));
}
