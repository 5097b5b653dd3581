import { describe, expect, it, vi } from "vitest";
import { createProjectWriters, type ProjectChange, type ProjectPart } from "./projectWriters";

const gate = () => {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
};

describe("project writers", () => {
  it("run one project's writes in the order asked for, past a failure, while another project's write goes ahead", async () => {
    const writers = createProjectWriters();
    const order: string[] = [];
    const first = gate();
    const a = writers.write("a", () => first.opened.then(() => void order.push("a1")));
    const failing = writers.write("a", async () => {
      order.push("a2");
      throw new Error("disk full");
    });
    const third = writers.write("a", async () => (order.push("a3"), "last"));
    await writers.write("b", async () => order.push("b1"));
    expect(order).toEqual(["b1"]);
    expect(writers.busy()).toBe(true);
    first.open();
    await a;
    await expect(failing).rejects.toThrow("disk full");
    expect(await third).toBe("last");
    expect(order).toEqual(["b1", "a1", "a2", "a3"]);
    expect(writers.busy()).toBe(false);
  });

  it("give each write the project's path as it is at the write's turn: none before creation, the new one after a rename", async () => {
    const writers = createProjectWriters();
    const seen: Array<string | null> = [];
    const creation = gate();
    void writers.write("job-1", async () => seen.push("(creating)"));
    void writers.write("job-1", async (path) => {
      seen.push(path);
      await creation.opened;
      writers.moved("job-1", "/p/A/transcript.zuvo.json");
    });
    const edit = writers.write("job-1", async (path) => void seen.push(path));
    void writers.write("job-1", async () => writers.moved("job-1", "/p/B/transcript.zuvo.json"));
    const later = writers.write("job-1", async (path) => void seen.push(path));
    creation.open();
    await Promise.all([edit, later]);
    expect(seen).toEqual(["(creating)", null, "/p/A/transcript.zuvo.json", "/p/B/transcript.zuvo.json"]);
    expect(writers.keyFor("/p/B/transcript.zuvo.json")).toBe("job-1");
    expect(writers.keyFor("/p/Other/transcript.zuvo.json")).not.toBe("job-1");
  });

  it("settle once every write, and every write queued meanwhile, is in; and tell when they start and end", async () => {
    const writers = createProjectWriters();
    const busy: boolean[] = [];
    writers.subscribe(() => busy.push(writers.busy()));
    const path = "/p/A/transcript.zuvo.json";
    const key = writers.keyFor(path);
    const first = gate();
    const done: string[] = [];
    void writers.write(key, async () => {
      await first.opened;
      void writers.write(key, async () => void done.push("queued meanwhile"));
    });
    const settled = writers.settled().then(() => done.push("settled"));
    const settledAt = writers.settledAt(path).then(() => done.push("settled at the path"));
    first.open();
    await Promise.all([settled, settledAt]);
    expect(done[0]).toBe("queued meanwhile");
    expect(done).toHaveLength(3);
    expect(busy).toEqual([true, false]);
  });

  it("keep a change the disk refused, the newest of each part, and write it before the next change and by the timer", async () => {
    vi.useFakeTimers();
    try {
      const writers = createProjectWriters({ retryMs: 1000 });
      const key = writers.keyFor("/p/A/transcript.zuvo.json");
      let diskFull = true;
      const written: string[] = [];
      const change = (part: ProjectPart, value: string): ProjectChange => ({
        part,
        value: value as never,
        apply: async (path) => !diskFull && written.push(`${part} ${value} at ${path}`) > 0,
      });
      const told: boolean[] = [];
      writers.subscribe(() => told.push(writers.anyUnwritten()));

      expect(await writers.change(key, change("segments", "first"))).toBe("unwritten");
      expect(await writers.change(key, change("speakerNames", "Judge"))).toBe("unwritten");
      expect(await writers.change(key, change("segments", "second"))).toBe("unwritten");
      expect(writers.unwritten(key)).toEqual({ speakerNames: "Judge", segments: "second" });
      // Still full at the timer's try: kept, and tried again later.
      await vi.advanceTimersByTimeAsync(1000);
      expect(written).toEqual([]);

      diskFull = false;
      expect(await writers.change(key, change("summary", "Short."))).toBe("written");
      expect(written).toEqual(["speakerNames Judge at /p/A/transcript.zuvo.json", "segments second at /p/A/transcript.zuvo.json", "summary Short. at /p/A/transcript.zuvo.json"]);
      expect(writers.anyUnwritten()).toBe(false);
      expect(told.at(-1)).toBe(false);

      diskFull = true;
      expect(await writers.change(key, change("name", "Appeal"))).toBe("unwritten");
      diskFull = false;
      await vi.advanceTimersByTimeAsync(1000);
      expect(written.at(-1)).toBe("name Appeal at /p/A/transcript.zuvo.json");
      expect(writers.anyUnwritten()).toBe(false);
      // Nothing left: the timer stops.
      expect(vi.getTimerCount()).toBe(0);
      // A project never made (nor being made) keeps nothing: the change lives in the job alone.
      expect(await writers.change(writers.newKey(), change("segments", "x"))).toBe("no-project");
    } finally {
      vi.useRealTimers();
    }
  });
});
