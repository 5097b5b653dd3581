import { describe, expect, it } from "vitest";
import { analysisKey, askKey, createInFlightRegistry, identifyKey, runOnce, summaryKey } from "./inFlight";

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("runOnce", () => {
  it("refuses a second run of the same key while the first runs, and allows it afterwards", async () => {
    const registry = createInFlightRegistry();
    const first = deferred<boolean>();
    const running = runOnce(registry, summaryKey("job-1"), false, () => first.promise);
    let secondStarted = false;
    const second = await runOnce(registry, summaryKey("job-1"), false, async () => (secondStarted = true));
    expect([second, secondStarted]).toEqual([false, false]);

    first.resolve(true);
    expect(await running).toBe(true);
    expect(registry.isRunning(summaryKey("job-1"))).toBe(false);
    expect(await runOnce(registry, summaryKey("job-1"), false, async () => true)).toBe(true);
  });

  it("releases the key when the work fails", async () => {
    const registry = createInFlightRegistry();
    const failing = deferred<boolean>();
    const running = runOnce(registry, analysisKey("job-1"), false, () => failing.promise);
    failing.reject(new Error("network down"));
    await expect(running).rejects.toThrow("network down");
    expect(registry.isRunning(analysisKey("job-1"))).toBe(false);
  });

  it("lets every kind of work of one job, and the same kind of other jobs, run together", async () => {
    const registry = createInFlightRegistry();
    const keys = [summaryKey("job-1"), analysisKey("job-1"), askKey("job-1"), identifyKey("job-1"), summaryKey("job-2")];
    const gates = keys.map(() => deferred<boolean>());
    const runs = keys.map((key, i) => runOnce(registry, key, false, () => gates[i].promise));
    expect(keys.map((key) => registry.isRunning(key))).toEqual(keys.map(() => true));
    gates.forEach((gate) => gate.resolve(true));
    expect(await Promise.all(runs)).toEqual(keys.map(() => true));
  });
});
