// The only time limits the unit tests keep: guards that end a test which hangs. No verdict may
// depend on how fast or busy the machine is, so a test waits on a condition or on a clock it holds,
// and these limits stand far above any test's own time: the slowest tests (a PDF export read back by
// poppler, the first of its file to load the renderer) take 3 to 8 s on an 8-core machine that other
// work keeps 2 to 5 times over-committed, and must still pass on one many times slower, beside the
// C++ tests and the browsers of the end-to-end tests.

/** How long one test, or one hook, may take before it counts as hung. */
export const TEST_HANG_GUARD_MS = 180_000;

/**
 * How long a wait for a condition (Testing Library's waitFor and findBy*, vi.waitFor) may take
 * before it counts as hung: below the test's guard, so that a hung wait reports what it waited for.
 */
export const WAIT_HANG_GUARD_MS = 90_000;
