import { describe, expect, it, vi } from "vitest";
import {
  createShortcutRegistrar,
  REGISTER_FAILED,
  RELEASE_FOR_CAPTURE_FAILED,
  UNREGISTER_FAILED,
  type WantedShortcut,
} from "./shortcutRegistration";
import type { GlobalShortcutService } from "../shell/shortcutServices";

interface Call {
  op: "register" | "unregister" | "isRegistered";
  accelerator: string;
  resolve(): void;
  reject(error: unknown): void;
}

// A shortcut service whose every call stays pending until the test settles it. It keeps the set of
// accelerators it holds, and notes when a call starts while another is still pending.
function controlledService() {
  const held = new Set<string>();
  const log: string[] = [];
  let pending: Call | null = null;
  let overlapped = false;
  let waiter: ((call: Call) => void) | null = null;

  const call = <T>(op: Call["op"], accelerator: string, onResolve: () => T): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      if (pending) overlapped = true;
      log.push(`${op} ${accelerator}`);
      const entry: Call = {
        op,
        accelerator,
        resolve: () => {
          pending = null;
          resolve(onResolve());
        },
        reject: (error) => {
          pending = null;
          reject(error);
        },
      };
      pending = entry;
      waiter?.(entry);
      waiter = null;
    });

  const service: GlobalShortcutService = {
    register: (accelerator) => call("register", accelerator, () => void held.add(accelerator)),
    unregister: (accelerator) => call("unregister", accelerator, () => void held.delete(accelerator)),
    isRegistered: (accelerator) => call("isRegistered", accelerator, () => held.has(accelerator)),
  };
  return {
    service,
    held,
    log,
    overlapped: () => overlapped,
    pending: () => pending,
    /** The call in progress, or the next one to start. */
    nextCall: (): Promise<Call> => (pending ? Promise.resolve(pending) : new Promise((resolve) => (waiter = resolve))),
  };
}

type Outcome = "ok" | "fail";

function setup() {
  const fake = controlledService();
  const failures: unknown[] = [];
  const logged: string[] = [];
  const clearKeyHeld = vi.fn();
  const registrar = createShortcutRegistrar({
    service: fake.service,
    onShortcut: () => {},
    clearKeyHeld,
    onRegisterFailed: (error) => failures.push(error),
    log: (message) => logged.push(message),
  });
  /** Settles the call in progress (waiting for it to start) as told. */
  const settleNext = async (outcome: Outcome = "ok") => {
    const call = await fake.nextCall();
    if (outcome === "ok") call.resolve();
    else call.reject(new Error(`${call.op} ${call.accelerator} refused`));
  };
  /** Answers every further call as `decide` says until the chain is idle. */
  const drain = async (decide: (call: Call) => Outcome = () => "ok") => {
    for (;;) {
      const next = await Promise.race([registrar.settled().then(() => null), fake.nextCall()]);
      if (next === null) return;
      if (decide(next) === "ok") next.resolve();
      else next.reject(new Error("refused"));
    }
  };
  return { fake, registrar, failures, logged, clearKeyHeld, settleNext, drain };
}

const on = (accelerator: string, capturing = false): WantedShortcut => ({ enabled: true, accelerator, capturing });
const off = (accelerator: string): WantedShortcut => ({ enabled: false, accelerator, capturing: false });

describe("shortcut registration", () => {
  it("registers the enabled accelerator and clears key-held first", async () => {
    const { fake, registrar, drain, clearKeyHeld } = setup();
    registrar.want(on("CmdOrCtrl+Shift+R"));
    await drain();
    expect(fake.log).toEqual(["register CmdOrCtrl+Shift+R"]);
    expect(registrar.registered()).toBe("CmdOrCtrl+Shift+R");
    expect(clearKeyHeld).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: "disabled", wanted: off("Alt+Space") },
    { name: "empty accelerator", wanted: on("") },
    { name: "capturing", wanted: on("Alt+Space", true) },
  ])("registers nothing when $name", async ({ wanted }) => {
    const { fake, registrar, drain } = setup();
    registrar.want(wanted);
    await drain();
    expect(fake.log).toEqual([]);
    expect(registrar.registered()).toBeNull();
  });

  // Each wanted state arrives while the previous registration is still pending at the service.
  it.each([
    { name: "a new accelerator", wants: [on("A"), on("B")], held: ["B"] },
    { name: "turned off", wants: [on("A"), off("A")], held: [] },
    { name: "off then on again", wants: [on("A"), off("A"), on("A")], held: ["A"] },
    { name: "recorder opened", wants: [on("A"), on("A", true)], held: [] },
    { name: "several changes", wants: [on("A"), on("B"), on("C"), off("C"), on("D")], held: ["D"] },
  ])("the last wanted state wins: $name", async ({ wants, held }) => {
    const { fake, registrar, drain } = setup();
    registrar.want(wants[0]);
    await fake.nextCall();
    for (const wanted of wants.slice(1)) registrar.want(wanted);
    await drain();
    expect([...fake.held]).toEqual(held);
    expect(registrar.registered()).toBe(held[0] ?? null);
    expect(fake.overlapped()).toBe(false);
  });

  it("a replaced run that registered takes it back before the next registers", async () => {
    const { fake, registrar, drain } = setup();
    registrar.want(on("A"));
    await fake.nextCall();
    registrar.want(on("B"));
    await drain();
    expect(fake.log).toEqual(["register A", "unregister A", "register B"]);
  });

  it.each([
    { name: "stale registrations fail", decide: (call: Call): Outcome => (call.op === "register" && call.accelerator !== "C" ? "fail" : "ok"), held: ["C"] },
    // B is replaced before its step starts, so it is never asked for; A stays with the service.
    { name: "every unregister fails", decide: (call: Call): Outcome => (call.op === "unregister" ? "fail" : "ok"), held: ["A", "C"] },
    { name: "the last registration fails", decide: (call: Call): Outcome => (call.op === "register" && call.accelerator === "C" ? "fail" : "ok"), held: [] },
  ])("with failures ($name) calls never overlap and only the last state is kept", async ({ decide, held }) => {
    const { fake, registrar, drain } = setup();
    registrar.want(on("A"));
    await fake.nextCall();
    registrar.want(on("B"));
    registrar.want(on("C"));
    await drain(decide);
    expect(fake.overlapped()).toBe(false);
    expect([...fake.held].sort()).toEqual(held);
    expect(registrar.registered()).toBe(held.includes("C") ? "C" : null);
  });

  it("a failed registration is logged and reported, and stays unregistered until the next change", async () => {
    const { fake, registrar, failures, logged, settleNext, drain } = setup();
    registrar.want(on("A"));
    await settleNext("fail");
    await registrar.settled();
    expect(failures).toHaveLength(1);
    expect(logged).toEqual([REGISTER_FAILED]);
    expect(registrar.registered()).toBeNull();

    registrar.want(on("B"));
    await drain();
    expect(fake.log).toEqual(["register A", "register B"]);
    expect(registrar.registered()).toBe("B");
  });

  it("an unregister that fails is logged only, and the accelerator is forgotten", async () => {
    const { fake, registrar, failures, logged, drain } = setup();
    registrar.want(on("A"));
    await drain();
    registrar.want(on("B"));
    await drain((call) => (call.op === "unregister" ? "fail" : "ok"));
    expect(fake.log).toEqual(["register A", "isRegistered A", "unregister A", "register B"]);
    expect(logged).toEqual([UNREGISTER_FAILED]);
    expect(failures).toEqual([]);
    expect(registrar.registered()).toBe("B");
  });

  it("asks before unregistering and skips an accelerator the service no longer holds", async () => {
    const { fake, registrar, drain } = setup();
    registrar.want(on("A"));
    await drain();
    fake.held.clear();
    registrar.want(off("A"));
    await drain();
    expect(fake.log).toEqual(["register A", "isRegistered A"]);
    expect(registrar.registered()).toBeNull();
  });

  it("opening the recorder releases at once; closing it registers the new accelerator", async () => {
    const { fake, registrar, logged, drain } = setup();
    registrar.want(on("A"));
    await drain();

    registrar.releaseForCapture();
    registrar.want(on("A", true));
    await drain();
    expect(fake.held.size).toBe(0);
    expect(fake.log).toEqual(["register A", "isRegistered A", "unregister A"]);

    registrar.want(on("B"));
    await drain();
    expect([...fake.held]).toEqual(["B"]);
    expect(logged).toEqual([]);
  });

  it("a failed release for capture is logged with its own prefix", async () => {
    const { registrar, logged, drain } = setup();
    registrar.want(on("A"));
    await drain();
    registrar.releaseForCapture();
    await drain((call) => (call.op === "isRegistered" ? "fail" : "ok"));
    expect(logged).toEqual([RELEASE_FOR_CAPTURE_FAILED]);
    expect(registrar.registered()).toBeNull();
  });

  it("cancelling the last run (unmount) unregisters, once", async () => {
    const { fake, registrar, drain } = setup();
    const cancel = registrar.want(on("A"));
    await drain();
    cancel();
    cancel();
    await drain();
    expect(fake.log).toEqual(["register A", "isRegistered A", "unregister A"]);
    expect(registrar.registered()).toBeNull();
  });
});
