// The accessibility check of the end-to-end tests: axe-core's rules of WCAG 2.1 A and AA and its
// best practices, run on a page as the user sees it at that moment. Serious and critical findings
// fail; so do the structural ones the page keeps to (a first-level heading, every text inside a
// landmark) and the check that a control's name holds its visible text, which axe ships disabled.
import { AxeBuilder } from "@axe-core/playwright";
import { holdToasts } from "./harness.mjs";

const ALWAYS_FAILING_RULES = new Set(["page-has-heading-one", "region", "label-content-name-mismatch"]);

/** Resolves once the page's finite animations and transitions have ended (spinners run on). */
export function animationsSettled(page) {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
}

/**
 * Runs axe on the page and answers its failing findings as lines "rule (impact): target — what",
 * one per element; [] when there are none. The toasts are held meanwhile: none begins to fade during
 * the run, however long the machine takes for it.
 */
export async function accessibilityFindings(page) {
  const release = await holdToasts(page);
  try {
    const findings = await findingsNow(page);
    if (findings.length === 0) return findings;
    // A toast whose time ran out just before the hold may have begun its fade only as the run
    // began, its colours blended with what lies below: a finding counts when it is still there at
    // a second look, once that fade has ended.
    return await findingsNow(page);
  } finally {
    await release();
  }
}

/**
 * The findings of the page in the light and the dark theme, each line naming `state` and the
 * theme; the page is left in the light theme.
 */
export async function findingsInBothThemes(page, state) {
  const findings = [];
  for (const theme of ["light", "dark"]) {
    await page.evaluate((dark) => document.documentElement.classList.toggle("dark", dark), theme === "dark");
    for (const finding of await accessibilityFindings(page)) findings.push(`${state} [${theme}]: ${finding}`);
  }
  await page.evaluate(() => document.documentElement.classList.remove("dark"));
  return findings;
}

async function findingsNow(page) {
  await animationsSettled(page);
  const result = await new AxeBuilder({ page })
    .options({ rules: { "label-content-name-mismatch": { enabled: true } } })
    // One run inside the page: the page has no frames from elsewhere, and the default finishes
    // every run in a new blank page, several times slower.
    .setLegacyMode()
    .analyze();
  return result.violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical" || ALWAYS_FAILING_RULES.has(violation.id))
    .flatMap((violation) =>
      violation.nodes.map((node) => `${violation.id} (${violation.impact}): ${node.target.join(" ")} — ${node.failureSummary?.split("\n").slice(1).join(" ").trim()}`),
    );
}
