import { describe, expect, it } from "vitest";
import { base64ToBytes, bytesToBase64, RequestCancelled, shellHttpTransport } from "./httpStream";

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/**
 * The shell's "http" service as the page sees it: the head and each body read wait until the test
 * lets them through; cancelling a request makes its waiting step fail with "Request cancelled",
 * and a request whose body ended is closed.
 */
function fakeHttpService() {
  const calls: Array<[string, Record<string, unknown>]> = [];
  let waiting: Pending | null = null;
  let closed = false;
  // Settles when the next step starts waiting.
  let announce!: () => void;
  let nextWait = new Promise<void>((resolve) => (announce = resolve));
  const wait = () =>
    new Promise((resolve, reject) => {
      waiting = { resolve, reject };
      announce();
    });
  const stepWaits = async () => {
    if (waiting === null) await nextWait;
  };
  const service = async <T>(operation: string, args: Record<string, unknown>): Promise<T> => {
    calls.push([operation, args]);
    switch (operation) {
      case "fetch":
        return 7 as T;
      case "fetch_send":
      case "fetch_read_body":
        return (await wait()) as T;
      case "fetch_cancel":
      case "fetch_cancel_body":
        if (closed) throw "resource 7 is not open";
        waiting?.reject("Request cancelled");
        return null as T;
    }
    throw `unknown operation ${operation}`;
  };
  const step = async (answer: unknown) => {
    await stepWaits();
    const current = waiting!;
    waiting = null;
    nextWait = new Promise<void>((resolve) => (announce = resolve));
    if (answer instanceof Error) current.reject(answer.message);
    else current.resolve(answer);
  };
  return {
    calls,
    service,
    /** Answers the waiting step. */
    step,
    head: (status = 200) => step({ status, statusText: "OK", headers: [["content-type", "text/plain"]], url: "http://127.0.0.1:9/x", rid: 8 }),
    chunk: (text: string) => step({ data: bytesToBase64(new TextEncoder().encode(text)), done: false }),
    end: () => {
      closed = true;
      return step({ data: "", done: true });
    },
    /** Resolves once a step waits for the test. */
    waiting: stepWaits,
  };
}

describe("shellHttpTransport", () => {
  it("sends the request as the shell takes it and reads the body as it arrives", async () => {
    const shell = fakeHttpService();
    const sent = shellHttpTransport(shell.service)(
      { method: "POST", url: "http://127.0.0.1:9/x", headers: [["B", "2"], ["A", "1"], ["Origin", ""]], body: '{"p":"días 😀"}' },
    );
    await shell.head();
    const response = await sent;
    expect(response).toMatchObject({ status: 200, statusText: "OK", headers: [["content-type", "text/plain"]], url: "http://127.0.0.1:9/x" });

    const [[operation, { clientConfig }]] = shell.calls as [[string, { clientConfig: { data: string } }]];
    expect(operation).toBe("fetch");
    expect(clientConfig).toEqual({ method: "POST", url: "http://127.0.0.1:9/x", headers: [["B", "2"], ["A", "1"], ["Origin", ""]], data: clientConfig.data });
    expect(new TextDecoder().decode(base64ToBytes(clientConfig.data))).toBe('{"p":"días 😀"}');

    const first = response.read();
    await shell.chunk("ab");
    expect(new TextDecoder().decode((await first)!)).toBe("ab");
    const second = response.read();
    await shell.chunk(""); // nothing new: read on
    await shell.chunk("c");
    expect(new TextDecoder().decode((await second)!)).toBe("c");
    const last = response.read();
    await shell.end();
    expect(await last).toBeNull();
    expect(await response.read()).toBeNull();
    expect(shell.calls.map(([op, args]) => [op, args.rid])).toEqual([
      ["fetch", undefined],
      ["fetch_send", 7],
      ["fetch_read_body", 8],
      ["fetch_read_body", 8],
      ["fetch_read_body", 8],
      ["fetch_read_body", 8],
    ]);
    // after the end there is nothing to cancel
    await response.cancel();
    expect(shell.calls).toHaveLength(6);
  });

  it("passes the shell's failure text on unchanged", async () => {
    const shell = fakeHttpService();
    const sent = shellHttpTransport(shell.service)({ method: "POST", url: "http://127.0.0.1:1/", headers: [] });
    const failure = "error sending request for url (http://127.0.0.1:1/): Couldn't connect to server";
    await shell.step(new Error(failure));
    await expect(sent).rejects.toThrow(failure);
  });

  it("stops a body the caller no longer reads", async () => {
    const shell = fakeHttpService();
    const sent = shellHttpTransport(shell.service)({ method: "GET", url: "http://127.0.0.1:9/x", headers: [] });
    await shell.head(500);
    await (await sent).cancel();
    expect(shell.calls.at(-1)).toEqual(["fetch_cancel_body", { rid: 8 }]);
  });

  describe("cancellation", () => {
    it("sends nothing when cancelled before the request", async () => {
      const shell = fakeHttpService();
      const controller = new AbortController();
      controller.abort();
      await expect(shellHttpTransport(shell.service)({ method: "GET", url: "http://x/", headers: [] }, controller.signal)).rejects.toBeInstanceOf(
        RequestCancelled,
      );
      expect(shell.calls).toEqual([]);
    });

    it("cancels the transfer while it waits for the answer's head", async () => {
      const shell = fakeHttpService();
      const controller = new AbortController();
      const sent = shellHttpTransport(shell.service)({ method: "GET", url: "http://x/", headers: [] }, controller.signal);
      await shell.waiting();
      controller.abort();
      await expect(sent).rejects.toThrow(new RequestCancelled());
      expect(shell.calls.at(-1)).toEqual(["fetch_cancel", { rid: 7 }]);
    });

    it("cancels the transfer while a body read waits", async () => {
      const shell = fakeHttpService();
      const controller = new AbortController();
      const sent = shellHttpTransport(shell.service)({ method: "GET", url: "http://x/", headers: [] }, controller.signal);
      await shell.head();
      const response = await sent;
      const reading = response.read();
      await shell.waiting();
      controller.abort();
      await expect(reading).rejects.toBeInstanceOf(RequestCancelled);
      expect(shell.calls.at(-1)).toEqual(["fetch_cancel", { rid: 7 }]);
      await expect(response.read()).resolves.toBeNull();
    });
  });
});
