import { describe, expect, it, vi } from "vitest";
import { isInsideFolder, MODEL_PATH_KEY, runFactoryReset, type FactoryResetDeps } from "./factoryReset";

const DATA = "/home/ana/.local/share/com.orvanelworks.lexora";

function setup(stored: Record<string, string>, overrides: Partial<FactoryResetDeps> = {}) {
  const items = new Map(Object.entries(stored));
  const steps: string[] = [];
  const deps: FactoryResetDeps = {
    storage: {
      getItem: (k) => items.get(k) ?? null,
      clear: () => {
        steps.push("clear storage");
        items.clear();
      },
    },
    clearSettings: async () => void steps.push("clear settings"),
    appDataFolders: async () => [DATA],
    removeFile: async (path) => void steps.push(`remove ${path}`),
    reload: () => void steps.push("reload"),
    ...overrides,
  };
  return { deps, steps, items };
}

describe("isInsideFolder", () => {
  it.each<[string, string, boolean]>([
    [`${DATA}/models/base.bin`, DATA, true],
    [`${DATA}/./models//base.bin`, `${DATA}/`, true],
    [`${DATA}/../other/base.bin`, DATA, false],
    [`${DATA}-evil/base.bin`, DATA, false],
    [DATA, DATA, false],
    ["models/base.bin", DATA, false],
    ["/etc/passwd", DATA, false],
  ])("%s in %s: %s", (path, folder, inside) => {
    expect(isInsideFolder(path, folder)).toBe(inside);
  });
});

describe("runFactoryReset", () => {
  it("clears the settings, removes the model file, clears web storage, then reloads", async () => {
    const { deps, steps, items } = setup({ [MODEL_PATH_KEY]: `${DATA}/m.bin`, zuvo_sidebar_collapsed: "collapsed" });
    await runFactoryReset(deps);
    expect(steps).toEqual(["clear settings", `remove ${DATA}/m.bin`, "clear storage", "reload"]);
    expect(items.size).toBe(0);
  });

  it("leaves a model file outside the application's data folder alone", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { deps, steps } = setup({ [MODEL_PATH_KEY]: "/home/ana/Documents/thesis.docx" });
    await runFactoryReset(deps);
    expect(steps).toEqual(["clear settings", "clear storage", "reload"]);
  });

  it("goes on past every failure and still reloads", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { deps, steps } = setup(
      { [MODEL_PATH_KEY]: `${DATA}/m.bin` },
      {
        clearSettings: () => Promise.reject("store busy"),
        removeFile: () => Promise.reject("no such file"),
      },
    );
    deps.storage!.clear = () => {
      throw new Error("denied");
    };
    await runFactoryReset(deps);
    expect(steps).toEqual(["reload"]);
    expect(errors).toHaveBeenCalledTimes(3);
  });

  it("works without web storage", async () => {
    const { deps, steps } = setup({}, { storage: null });
    await runFactoryReset(deps);
    expect(steps).toEqual(["clear settings", "reload"]);
  });
});
