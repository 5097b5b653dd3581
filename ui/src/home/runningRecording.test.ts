import { describe, expect, it, vi } from "vitest";
import type { RecordingInProgress, RecordStorage } from "../shell/recordServices";
import { fakeRecordingBackend, recordingPage, type FakeRecordingBackend } from "./recordingBackend.testSupport";
import { memoryTakeNotes } from "./recordingHandover";
import type { RecordingPhase } from "./runningRecording";

const recordingSince = (startedAt: number): RecordingInProgress => ({ phase: "recording", startedAt, devices: [], recordingName: null });
const diskFull = (extra: Partial<RecordStorage> = {}): RecordStorage => ({
  writing: false,
  reason: "No space left on device",
  diskFull: true,
  folder: "/state/zuvo_temp_2026-03-01",
  heldSeconds: 4,
  canHoldSeconds: 600,
  lostSeconds: 0,
  ...extra,
});

/** Lets the pages' connections be heard and their takes end. */
async function settle(...pages: Array<ReturnType<typeof recordingPage>>) {
  await new Promise<void>((resolve) => setTimeout(resolve, 0));
  await Promise.all(pages.map((page) => page.recording.settled()));
}

/** A backend that records since 1000, and a page that shows it. */
async function recordingNow(fake: FakeRecordingBackend = fakeRecordingBackend()) {
  fake.backend.running = recordingSince(1000);
  const page = recordingPage(fake);
  await settle(page);
  expect(page.recording.view()).toEqual({ phase: "recording", startedAt: 1000 });
  return { fake, page };
}

describe("taking finished recordings", () => {
  it("two pages hearing the same finish make one project between them", async () => {
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(1000);
    const [first, second] = [recordingPage(fake), recordingPage(fake)];
    await settle(first, second);

    const finished = fake.finish("2026-03-01 10-00-00.wav");
    await settle(first, second);
    expect([...first.projects, ...second.projects]).toEqual(["Record-2026-03-01 10-00-00"]);
    expect(fake.backend.outcomes).toEqual([`saved ${finished.id}`]);
    expect(fake.backend.awaiting).toEqual([]);
    for (const page of [first, second]) {
      expect(page.recording.view().phase).toBe("idle");
      expect(page.ended()).toBe(1);
    }
  });

  it.each([
    { name: "a page that starts after the finish", before: () => {}, late: true },
    { name: "a page whose event stream dropped and reconnects after the finish", before: (page: ReturnType<typeof recordingPage>) => page.page.drop(), late: false },
  ])("$name takes the recording once its events are connected", async ({ before, late }) => {
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(1000);
    let page = late ? null : recordingPage(fake);
    if (page) {
      await settle(page);
      before(page);
    }
    fake.finish();
    if (page) {
      await settle(page);
      expect(page.projects).toEqual([]);
      page.page.connect();
    } else page = recordingPage(fake);
    await settle(page);
    expect(page.projects).toEqual(["Record-take"]);
    expect(page.recording.view().phase).toBe("idle");
  });

  it("takes one after another: a page never asks twice at once", async () => {
    const { fake, page } = await recordingNow();
    let asking = 0;
    let most = 0;
    const take = page.page.services.takeFinishedRecordings.getMockImplementation()!;
    page.page.services.takeFinishedRecordings.mockImplementation(async () => {
      most = Math.max(most, ++asking);
      await new Promise((resolve) => setTimeout(resolve, 0));
      asking -= 1;
      return take();
    });
    fake.finish("a.wav");
    page.page.connect();
    page.page.connect();
    await settle(page);
    expect(most).toBe(1);
    expect(page.projects).toEqual(["Record-a"]);
  });

  it("gives back a recording it could not make a project of; the next take makes it", async () => {
    const { fake, page } = await recordingNow();
    const created: string[] = [];
    let failures = 1;
    const failing = recordingPage(fake, {
      end: {
        createProject: async (options) => {
          if (failures-- > 0) throw new Error("disk full");
          created.push(options.name);
          return { recordPath: "/p/r.json", mediaPath: "/p/a.wav" };
        },
      },
    });
    page.disconnect();
    await settle(failing);

    const finished = fake.finish();
    await settle(failing);
    expect(failing.shown).toEqual([`error: Failed to save recording project; the recording remains at /work/day/take.wav. disk full`]);
    expect(fake.backend.outcomes).toEqual([`returned ${finished.id}`]);
    expect(fake.backend.awaiting).toEqual([finished]);

    failing.page.connect();
    await settle(failing);
    expect(created).toEqual(["Record-take"]);
    expect(fake.backend.outcomes).toEqual([`returned ${finished.id}`, `saved ${finished.id}`]);
  });

  it("a copy the backend refuses: the project goes again, the recording goes back and is taken again until one project holds it", async () => {
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(1000);
    const [first, second] = [recordingPage(fake), recordingPage(fake)];
    await settle(first, second);
    fake.backend.refuseSaves = "The project's copy of the recording is 3.0 s short";

    const finished = fake.finish();
    await settle(first, second);
    const [taker] = [first, second].filter((page) => page.projects.length > 0);
    expect(taker.projects).toEqual(["Record-take"]);
    expect(taker.removed).toEqual(["/p/Record-take/transcript.zuvo.json"]);
    expect(taker.shown).toEqual([`error: Failed to save recording project; the recording remains at /work/day/take.wav. The project's copy of the recording is 3.0 s short`]);
    expect(taker.page.services.recordingSaved).toHaveBeenCalledWith(finished.id, "take-1", "/p/Record-take/audio.wav");
    expect(fake.backend.outcomes).toEqual([`returned ${finished.id}`]);
    expect(fake.backend.awaiting).toEqual([finished]);

    fake.backend.refuseSaves = null;
    second.page.connect();
    await settle(first, second);
    expect(fake.backend.outcomes).toEqual([`returned ${finished.id}`, `saved ${finished.id}`]);
    expect([...first.projects, ...second.projects]).toHaveLength(2);
    expect([...first.removed, ...second.removed]).toHaveLength(1);
  });

  it.each([
    { lost: "answer" as const, name: "is lost after the backend saved it: asked, the backend says the take saved it" },
    { lost: "call" as const, name: "is lost before the backend heard it: asked, the backend says nothing was decided, and the page says it again" },
  ])("a hand-over whose answer $name; the project stays and is queued", async ({ lost }) => {
    const { fake, page } = await recordingNow();
    fake.loseNext("recordingSaved", lost);
    const finished = fake.finish();
    await settle(page);
    expect(page.page.services.getRecordingTake).toHaveBeenCalledWith(finished.id, "take-1");
    expect(page.page.services.returnFinishedRecording).not.toHaveBeenCalled();
    expect(fake.backend.outcomes).toEqual([`saved ${finished.id}`]);
    expect(page.projects).toEqual(["Record-take"]);
    expect(page.removed).toEqual([]);
    expect(page.shown).toEqual(["transcribe job of Record-take"]);
    expect(fake.backend.awaiting).toEqual([]);
  });

  it.each([
    { lost: "answer" as const, name: "whose answer is lost after the backend took it back" },
    { lost: "call" as const, name: "lost before the backend heard it" },
  ])("a give-back $name: the project goes only once the backend says it holds the recording", async ({ lost }) => {
    const { fake, page } = await recordingNow();
    fake.backend.refuseSaves = "The project's copy of the recording is 3.0 s short";
    fake.loseNext("returnFinishedRecording", lost);
    const finished = fake.finish();
    await settle(page);
    expect(fake.backend.outcomes).toEqual([`returned ${finished.id}`]);
    expect(fake.backend.awaiting).toEqual([finished]);
    expect(page.removed).toEqual(["/p/Record-take/transcript.zuvo.json"]);
  });

  it("a take the backend cannot be asked about keeps its project until a later connection learns how it ended", async () => {
    const { fake, page } = await recordingNow();
    fake.loseNext("recordingSaved", "answer");
    page.page.services.getRecordingTake.mockRejectedValueOnce("bridge: cannot reach the application: TypeError: Failed to fetch");
    const finished = fake.finish();
    await settle(page);
    expect(fake.backend.outcomes).toEqual([`saved ${finished.id}`]);
    expect(page.page.services.returnFinishedRecording).not.toHaveBeenCalled();
    expect(page.removed).toEqual([]);
    expect(page.shown).toEqual([]);

    page.page.connect();
    await settle(page);
    expect(page.page.services.recordingSaved).toHaveBeenLastCalledWith(finished.id, "take-1", "/p/Record-take/audio.wav");
    expect(page.page.services.returnFinishedRecording).not.toHaveBeenCalled();
    expect(fake.backend.outcomes).toEqual([`saved ${finished.id}`]);
    expect(page.removed).toEqual([]);
  });

  it.each([
    { name: "after the backend heard the hand-over", reached: true },
    { name: "before the hand-over left", reached: false },
  ])("a reload $name: the reloaded page settles the take, and the recording is saved once in the project made", async ({ reached }) => {
    const notes = memoryTakeNotes();
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(1000);
    const before = recordingPage(fake, { takeNotes: notes });
    await settle(before);
    let gone!: () => void;
    const reloaded = new Promise<void>((resolve) => (gone = resolve));
    const save = before.page.services.recordingSaved.getMockImplementation()!;
    // The page goes with the call on its way: its answer never comes.
    before.page.services.recordingSaved.mockImplementationOnce(async (...args) => {
      if (reached) await save(...args);
      gone();
      return new Promise<null>(() => {});
    });
    const finished = fake.finish();
    await reloaded;
    before.disconnect();
    before.page.drop();

    const after = recordingPage(fake, { takeNotes: notes });
    await settle(after);
    expect(fake.backend.outcomes).toEqual([`saved ${finished.id}`]);
    expect(notes.all()).toEqual([]);
    expect(before.projects).toEqual(["Record-take"]);
    expect([...before.removed, ...after.removed, ...after.projects]).toEqual([]);
  });

  it("closing waits for a recording handed to the backend, and does not wait for one it refused", async () => {
    const { fake, page } = await recordingNow();
    fake.backend.refuseSaves = "short copy";
    let answer!: () => void;
    const save = page.page.services.recordingSaved.getMockImplementation()!;
    page.page.services.recordingSaved.mockImplementationOnce(async (id, take, audioPath) => {
      await new Promise<void>((resolve) => (answer = resolve));
      return save(id, take, audioPath);
    });
    page.page.drop();
    const closed = page.recording.finish();
    fake.finish();
    // The recording's project is made and handed to the backend, which has not answered yet.
    await vi.waitFor(() => expect(answer).toBeDefined());
    let done = false;
    void closed.then(() => (done = true));
    expect(page.recording.busy()).toBe(true);
    expect(done).toBe(false);
    answer();
    await closed;
    expect(fake.backend.outcomes).toEqual(["returned rec-1"]);
    expect(page.removed).toEqual(["/p/Record-take/transcript.zuvo.json"]);
  });

  it("closing does not wait for a recording the backend holds back until its disk has room, which no page can take", async () => {
    const fake = fakeRecordingBackend();
    fake.backend.awaiting.push({ id: "r1", path: "/work/day/take.wav", name: "take.wav", warning: null, startedAt: 5, recordingName: null, recovered: true, heldForRoom: true });
    const page = recordingPage(fake);
    await settle(page);
    await page.recording.finish();
    expect(page.projects).toEqual([]);
    expect(fake.backend.awaiting.map((recording) => recording.id)).toEqual(["r1"]);
    expect(fake.backend.outcomes).toEqual([]);
  });

  it.each([
    { recovered: false, shown: ["transcribe job of Record-take"] },
    { recovered: true, shown: ["notice: Recovered a recording from an interrupted session: Record-take"] },
  ])("recovered $recovered: $shown", async ({ recovered, shown }) => {
    const fake = fakeRecordingBackend();
    fake.backend.awaiting.push({ id: "r1", path: "/work/day/take.wav", name: "take.wav", warning: null, startedAt: 5, recordingName: null, recovered });
    const page = recordingPage(fake);
    await settle(page);
    expect(page.projects).toEqual(["Record-take"]);
    expect(page.shown).toEqual(shown);
  });

  it("says which recordings cut short could not be recovered, where their files are and why", async () => {
    const fake = fakeRecordingBackend();
    fake.backend.failedRecoveries.push({ folder: "/work/capture-7", reason: "No audio was captured." });
    const page = recordingPage(fake);
    await settle(page);
    expect(page.shown).toEqual(["error: A recording cut short could not be recovered; its files remain in /work/capture-7. No audio was captured."]);
    page.page.connect();
    await settle(page);
    expect(page.shown).toHaveLength(1);
  });
});

describe("the recording shown", () => {
  it("shows what the backend says: a recording with its start, one being finished, none", async () => {
    const { fake, page } = await recordingNow();
    fake.backend.running = { ...recordingSince(1000), phase: "finishing" };
    await page.recording.sync();
    expect(page.recording.view()).toEqual({ phase: "stopping", startedAt: 1000 });
    fake.backend.running = null;
    await page.recording.sync();
    expect(page.recording.view()).toEqual({ phase: "idle", startedAt: null });
  });

  it.each([
    { name: "record_finish", end: (fake: FakeRecordingBackend) => void fake.finish() },
    { name: "record_error", end: (fake: FakeRecordingBackend) => fake.fail("device vanished") },
    { name: "the backend saying nothing runs", end: (fake: FakeRecordingBackend) => void (fake.backend.running = null) },
  ])("ends once, at $name: idle, the keep-awake released, the end told", async ({ end }) => {
    const { fake, page } = await recordingNow();
    expect(page.page.services.keepAwake).toHaveBeenCalledTimes(1);
    end(fake);
    await page.recording.sync();
    await settle(page);
    await page.recording.sync();
    expect(page.recording.view().phase).toBe("idle");
    expect(page.ended()).toBe(1);
    expect(page.page.services.releaseKeepAwake).toHaveBeenCalledTimes(1);
  });

  it("the end of an older recording that finished while a newer one records leaves the newer one shown", async () => {
    const { fake, page } = await recordingNow();
    const newer = fake.backend.running;
    fake.finish(); // the older one's "record_finish"; the backend still runs the newer one
    fake.backend.running = newer;
    await settle(page);
    await page.recording.sync();
    expect(page.recording.view().phase).toBe("recording");
    expect(page.ended()).toBe(0);
    expect(page.page.services.releaseKeepAwake).not.toHaveBeenCalled();
    expect(page.projects).toEqual(["Record-take"]);
  });

  it("a stop whose end never arrives still ends once the backend has had no recording for a while, and takes it", async () => {
    const { fake, page } = await recordingNow();
    page.page.drop();
    const stopped = page.recording.stop();
    expect(page.recording.view().phase).toBe("stopping");
    fake.finish();
    await stopped;
    expect(page.recording.view().phase).toBe("idle");
    expect(page.ended()).toBe(1);
    expect(page.page.services.releaseKeepAwake).toHaveBeenCalledTimes(1);
    await settle(page);
    expect(page.projects).toEqual(["Record-take"]);
  });
});

describe("the storage warning", () => {
  it("shows from the events while the disk refuses the audio, with when it was told, and goes when it takes it again", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: 50_000 });
    try {
      const { fake, page } = await recordingNow();
      let told = 0;
      page.recording.subscribe(() => told++);
      fake.storage(diskFull());
      expect(page.recording.storageWarning()).toEqual({ storage: diskFull(), toldAt: 50_000 });
      vi.setSystemTime(53_000);
      fake.storage(diskFull({ heldSeconds: 7, canHoldSeconds: 597, lostSeconds: 0 }));
      expect(page.recording.storageWarning()).toEqual({ storage: diskFull({ heldSeconds: 7, canHoldSeconds: 597 }), toldAt: 53_000 });
      fake.storage({ ...diskFull(), writing: true, reason: null, diskFull: false });
      expect(page.recording.storageWarning()).toBeNull();
      fake.storage(diskFull());
      fake.storage(null);
      expect(page.recording.storageWarning()).toBeNull();
      expect(told).toBe(5);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    { name: "a reloaded page shows it from the state", storage: diskFull(), shown: diskFull() },
    { name: "a state that tells nothing shows none", storage: null, shown: null },
    { name: "an older backend's state without it shows none", storage: undefined, shown: null },
    { name: "writing works: none", storage: { ...diskFull(), writing: true }, shown: null },
  ])("$name", async ({ storage, shown }) => {
    const fake = fakeRecordingBackend();
    fake.backend.running = { ...recordingSince(1000), ...(storage === undefined ? {} : { storage }) };
    const page = recordingPage(fake);
    await settle(page);
    expect(page.recording.storageWarning()?.storage ?? null).toEqual(shown);
  });

  it("an answer asked for before the last event does not undo it", async () => {
    const { fake, page } = await recordingNow();
    const syncing = page.recording.sync(); // answered after the event below
    fake.storage(diskFull({ lostSeconds: 2 }));
    await syncing;
    expect(page.recording.storageWarning()?.storage.lostSeconds).toBe(2);
  });

  it("goes with the recording's end, also while the disk is still full", async () => {
    const { fake, page } = await recordingNow();
    fake.storage(diskFull());
    fake.finish();
    await settle(page);
    await page.recording.sync();
    expect(page.recording.view().phase).toBe("idle");
    expect(page.recording.storageWarning()).toBeNull();
  });

  it("told of a recording the page does not show yet, asks the backend, which shows it", async () => {
    const fake = fakeRecordingBackend();
    const page = recordingPage(fake);
    await settle(page);
    fake.backend.running = { ...recordingSince(1000), storage: diskFull() };
    fake.storage(diskFull());
    await settle(page);
    expect(page.recording.view()).toEqual({ phase: "recording", startedAt: 1000 });
    expect(page.recording.storageWarning()?.storage).toEqual(diskFull());
  });
});

describe("a recording waiting for room on its disk", () => {
  const recordRefused = "The recording's record cannot be written: No space left on device";
  it.each([
    {
      name: "its record refused when it ends (a disk without inodes): shown stopped from its end on",
      noRoomFrom: "its end",
      refuseSaves: recordRefused,
      createFails: false,
      failure: recordRefused,
    },
    {
      name: "short of room only once the page could not make its project: shown stopped again once given back",
      noRoomFrom: "its give-back",
      refuseSaves: null,
      createFails: true,
      failure: "No space left on device",
    },
  ])("$name, until it is saved once room returns", async ({ noRoomFrom, refuseSaves, createFails, failure }) => {
    const fake = fakeRecordingBackend();
    fake.backend.running = recordingSince(1000);
    let creating = createFails;
    const page = recordingPage(fake, {
      end: {
        createProject: async (options) => {
          if (creating) throw new Error("No space left on device");
          page.projects.push(options.name);
          return { recordPath: `/p/${options.name}/transcript.zuvo.json`, mediaPath: `/p/${options.name}/audio.wav` };
        },
      },
    });
    await settle(page);
    fake.backend.refuseSaves = refuseSaves;
    if (noRoomFrom === "its end") fake.backend.room = false;

    const finished = fake.finish("take.wav");
    if (noRoomFrom === "its give-back") fake.backend.room = false;
    await settle(page);
    expect(page.shown).toEqual([`error: Failed to save recording project; the recording remains at ${finished.path}. ${failure}`]);
    expect(fake.backend.outcomes).toEqual([`returned ${finished.id}`]);
    // Stopped, waiting for room on a full disk: the record panel's "waiting for room" state, and closing waits for it.
    expect(page.recording.view().phase).toBe("stopping");
    expect(page.recording.storageWarning()?.storage).toMatchObject({ writing: false, diskFull: true, folder: "/work/day" });
    await page.recording.sync();
    expect(page.recording.view().phase).toBe("stopping");

    fake.backend.refuseSaves = null;
    creating = false;
    fake.roomReturns();
    await settle(page);
    expect(page.recording.view().phase).toBe("idle");
    expect(page.recording.storageWarning()).toBeNull();
    expect(fake.backend.outcomes).toEqual([`returned ${finished.id}`, `saved ${finished.id}`]);
    expect(page.projects).toContain("Record-take");
  });
});

describe("starting and stopping", () => {
  it("a Stop while the start is on its way reaches the backend; the recording shows ending, then ended, never running again", async () => {
    const fake = fakeRecordingBackend();
    const page = recordingPage(fake);
    await settle(page);
    const phases: RecordingPhase[] = [];
    page.recording.subscribe(() => phases.push(page.recording.view().phase));

    fake.holdStarts();
    const started = page.recording.start(() => page.page.services.startRecord([], null));
    expect(page.recording.view()).toEqual({ phase: "starting", startedAt: null });
    const stopped = page.recording.stop();
    void page.recording.stop(); // a second click
    expect(page.page.services.stopRecord).toHaveBeenCalledTimes(1);

    fake.answerStart();
    await started;
    expect(fake.backend.running?.phase).toBe("finishing");
    expect(page.recording.view().phase).toBe("stopping");
    fake.finish();
    await stopped;
    expect(phases).toEqual(["starting", "stopping", "stopping", "idle"]);
    expect(page.projects).toEqual(["Record-take"]);
    expect(page.ended()).toBe(1);
    expect(page.page.services.stopRecord).toHaveBeenCalledTimes(1);
  });

  it.each([
    { devices: "its devices deliver at once", slowDevices: false },
    { devices: "its devices have not delivered yet (it starts)", slowDevices: true },
  ])("a Stop sent before the start reached the backend still ends that recording once it has started: $devices", async ({ slowDevices }) => {
    const fake = fakeRecordingBackend();
    fake.backend.slowDevices = slowDevices;
    const page = recordingPage(fake);
    await settle(page);
    let deliver!: () => void;
    const onItsWay = new Promise<void>((resolve) => (deliver = resolve));
    const started = page.recording.start(async () => {
      await onItsWay; // the start's request has not reached the backend yet
      return page.page.services.startRecord([], null);
    });
    const stopped = page.recording.stop();
    expect(page.page.services.stopRecord).toHaveBeenCalledTimes(1); // heard by no recording
    deliver();
    await started;
    expect(fake.backend.running?.phase).toBe("finishing");
    fake.finish();
    await stopped;
    expect(page.recording.view().phase).toBe("idle");
    expect(page.projects).toEqual(["Record-take"]);
  });

  it.each([
    { name: "nothing else runs: none shows, the keep-awake is released", other: null, phase: "idle", released: 1 },
    { name: "another recording runs: it shows", other: recordingSince(7), phase: "recording", released: 0 },
  ])("a refused start: $name; no end is told", async ({ other, phase, released }) => {
    const fake = fakeRecordingBackend();
    const page = recordingPage(fake);
    await settle(page);
    const refused = page.recording.start(async () => {
      fake.backend.running = other;
      throw "A recording is already running";
    });
    await expect(refused).rejects.toBe("A recording is already running");
    expect(page.recording.view().phase).toBe(phase);
    expect(page.page.services.releaseKeepAwake).toHaveBeenCalledTimes(released);
    expect(page.ended()).toBe(0);
  });

  it("refuses a second start while a recording shows, without asking the backend", async () => {
    const { page } = await recordingNow();
    const begin = vi.fn(async () => null);
    await expect(page.recording.start(begin)).rejects.toThrow("A recording is already running");
    expect(begin).not.toHaveBeenCalled();
  });

  it("a stop that cannot be sent leaves the recording shown as running", async () => {
    const { page } = await recordingNow();
    page.page.services.stopRecord.mockRejectedValueOnce("emit failed");
    await expect(page.recording.stop()).rejects.toBe("emit failed");
    expect(page.recording.view()).toEqual({ phase: "recording", startedAt: 1000 });
    expect(page.page.services.releaseKeepAwake).not.toHaveBeenCalled();
  });
});
