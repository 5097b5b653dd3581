import { describe, expect, it } from "vitest";
import { createWriteChains } from "./writeChains";

describe("per-job write chains", () => {
  it("runs one job's writes in the order asked for, past a failure, while another job's write goes ahead", async () => {
    const chains = createWriteChains();
    const order: string[] = [];
    let releaseFirst!: () => void;
    const first = chains.enqueue("job-1", () => new Promise<void>((resolve) => (releaseFirst = () => (order.push("1a"), resolve()))));
    const failing = chains.enqueue("job-1", async () => {
      order.push("1b");
      throw new Error("disk full");
    });
    const third = chains.enqueue("job-1", async () => (order.push("1c"), "last"));
    await chains.enqueue("job-2", async () => order.push("2a"));
    expect(order).toEqual(["2a"]);
    expect(chains.pendingJobs()).toEqual(["job-1"]);
    releaseFirst();
    await first;
    await expect(failing).rejects.toThrow("disk full");
    expect(await third).toBe("last");
    expect(order).toEqual(["2a", "1a", "1b", "1c"]);
    expect(chains.pendingJobs()).toEqual([]);
  });
});
