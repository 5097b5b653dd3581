// The user interface build: the output in dist/ is embedded into the executable by the CMake build.
// JSX goes through esbuild (React's automatic runtime); no React plugin is needed.
import { defineConfig } from "vitest/config";
import { TEST_HANG_GUARD_MS } from "./src/test/hangGuard";

export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic", jsxImportSource: "react" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    // The start-up budget (250 KB gzipped) is what counts; minified size alone says little.
    chunkSizeWarningLimit: 800,
    rollupOptions: {
      onwarn(warning, warn) {
        // Component libraries mark their modules "use client" for server rendering; a page has no server side.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  test: {
    restoreMocks: true,
    // A test's or a hook's time limit only catches a hang (see src/test/hangGuard.ts); speed is
    // measured in bench/.
    testTimeout: TEST_HANG_GUARD_MS,
    hookTimeout: TEST_HANG_GUARD_MS,
    // Plain logic runs in node (a file may ask for a DOM with "@vitest-environment jsdom");
    // component tests (*.test.tsx) always get a DOM, testing-library matchers and clean-up.
    projects: [
      {
        extends: true,
        test: { name: "logic", include: ["src/**/*.test.ts"], environment: "node", setupFiles: ["src/test/waitGuard.ts"] },
      },
      {
        extends: true,
        test: {
          name: "components",
          include: ["src/**/*.test.tsx"],
          environment: "jsdom",
          setupFiles: ["src/test/waitGuard.ts", "src/test/setup.ts"],
        },
      },
    ],
  },
});
