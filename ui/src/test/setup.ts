// Shared set-up for component tests: DOM matchers, unmounting between tests, and waits and toasts
// that do not depend on how fast the machine is.
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { WAIT_HANG_GUARD_MS } from "./hangGuard";
import { holdToastLifetimes, letToastsLeave } from "./toasts";

// waitFor and findBy* return as soon as their condition holds; their limit only catches a hang.
configure({ asyncUtilTimeout: WAIT_HANG_GUARD_MS });

holdToastLifetimes();

afterEach(async () => {
  await letToastsLeave();
  cleanup();
});
