// The harness's own tests: its pure helpers, without a browser, a backend or a desktop session.
// Run by scripts/test, or alone: cd e2e && node --test harness.test.mjs
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { eventually } from "./harness.mjs";

/**
 * Runs eventually on a condition that plays `steps` in turn ({ throw: message } or { value }) and
 * whose clock runs out once the last step is played: every step is one attempt, however fast or
 * slow the machine. Answers eventually's value, or the message of its error.
 */
async function play(steps) {
  let attempt = 0;
  let timeUp = false;
  const condition = async () => {
    const step = steps[attempt++];
    if (attempt === steps.length) timeUp = true;
    if ("throw" in step) throw new Error(step.throw);
    return step.value;
  };
  try {
    return { value: await eventually(condition, "the thing", { pollMs: 0, now: () => (timeUp ? Infinity : 0) }) };
  } catch (err) {
    return { error: err.message };
  }
}

const CRASH = "session deleted because of page crash or hang";
const CLOSED = "Target page, context or browser has been closed";

describe("eventually", () => {
  const cases = [
    {
      name: "a condition never met and never throwing says only what it waited for",
      steps: [{ value: false }, { value: 0 }],
      answer: { error: "timed out waiting for the thing" },
    },
    {
      name: "the same error each time is given once",
      steps: [{ throw: CLOSED }, { throw: CLOSED }, { throw: CLOSED }],
      answer: { error: `timed out waiting for the thing (last error: ${CLOSED})` },
    },
    {
      name: "a first error other than the last is given beside it",
      steps: [{ throw: CRASH }, { throw: CLOSED }, { throw: CLOSED }],
      answer: { error: `timed out waiting for the thing (last error: ${CLOSED}; first different error: ${CRASH})` },
    },
    {
      name: "an error stays the last one through attempts that only answer falsy",
      steps: [{ throw: CRASH }, { throw: CLOSED }, { value: null }],
      answer: { error: `timed out waiting for the thing (last error: ${CLOSED}; first different error: ${CRASH})` },
    },
    {
      name: "a condition met after errors answers its value",
      steps: [{ throw: CRASH }, { throw: CLOSED }, { value: "found" }],
      answer: { value: "found" },
    },
  ];
  for (const { name, steps, answer } of cases) {
    test(name, async () => assert.deepEqual(await play(steps), answer));
  }
});
