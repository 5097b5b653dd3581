// What the end-to-end tests check of the page's toasts: none covers a control shown on the screen,
// and a toast that stays stands clear of every open dialog. Read by geometry, the controls found
// by their roles.
import assert from "node:assert/strict";
import { animationsSettled } from "./axe.mjs";
import { transitionsSettled } from "./harness.mjs";

/** The roles of what a click or a key acts on. */
const CONTROL_ROLES = ["button", "link", "textbox", "searchbox", "combobox", "switch", "slider", "tab", "checkbox", "radio", "spinbutton", "menuitem"];

export const notifications = (page) => page.getByRole("region", { name: /^Notifications/ });

/** Runs `act` and waits until a toast saying `text` has come to rest. */
export async function raiseToast(page, act, text) {
  await act();
  await notifications(page).getByRole("listitem").filter({ hasText: text }).first().waitFor();
  await transitionsSettled(page);
  await animationsSettled(page);
}

const boxText = (box) => `[${Math.round(box.x)}, ${Math.round(box.y)} ${Math.round(box.width)}×${Math.round(box.height)}]`;
const meet = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/**
 * The toasts fully shown, with their boxes, texts and whether they stay (they have a dismiss button
 * named `dismissName`). A stack keeps its toasts beyond the few it shows fully transparent, a toast
 * on its way out fades as it slides away, and a toast that stays waits hidden on a dialog.
 */
function shownToasts(page, dismissName) {
  return notifications(page)
    .getByRole("listitem")
    .evaluateAll(
      (items, dismiss) =>
        items
          .filter((item) => getComputedStyle(item).opacity === "1" && item.checkVisibility({ visibilityProperty: true }))
          .map((item) => ({
            box: item.getBoundingClientRect().toJSON(),
            text: item.textContent.slice(0, 40),
            lasting: [...item.querySelectorAll("button")].some((button) => button.getAttribute("aria-label") === dismiss),
          })),
      dismissName ?? null,
    );
}

/**
 * Every toast that covers a control shown on the screen, as lines "toast … covers role "name" …";
 * the toasts' own buttons aside. What a modal dialog hides from the accessibility tree (the page
 * behind it) is no control of the screen. The lists are read at once: a toast let go may leave
 * meanwhile.
 */
export async function coveredControls(page, { toastsShown = true } = {}) {
  const toasts = await shownToasts(page);
  if (toastsShown) assert.ok(toasts.length > 0, "a toast shows");
  const toastRegion = await notifications(page).elementHandle();
  const covered = [];
  for (const role of CONTROL_ROLES) {
    const controls = await page.getByRole(role).evaluateAll(
      (elements, inToasts) =>
        elements
          .filter((element) => !inToasts.contains(element))
          .map((element) => ({ box: element.getBoundingClientRect().toJSON(), name: element.getAttribute("aria-label") ?? element.textContent.trim().slice(0, 40) }))
          .filter(({ box }) => box.width > 0 && box.height > 0),
      toastRegion,
    );
    for (const control of controls) {
      for (const toast of toasts.filter((candidate) => meet(candidate.box, control.box))) {
        covered.push(`toast "${toast.text}" ${boxText(toast.box)} covers ${role} "${control.name}" ${boxText(control.box)}`);
      }
    }
  }
  return covered;
}

/** Every toast that stays (dismissed by a button named `dismissName`) shown over an open dialog. */
export async function lastingToastsOnDialogs(page, dismissName) {
  const toasts = (await shownToasts(page, dismissName)).filter((toast) => toast.lasting);
  const dialogs = await page.getByRole("dialog").evaluateAll((elements) =>
    elements.map((element) => ({ box: element.getBoundingClientRect().toJSON(), name: element.getAttribute("aria-labelledby") })),
  );
  return toasts.flatMap((toast) =>
    dialogs.filter((dialog) => meet(toast.box, dialog.box)).map((dialog) => `toast "${toast.text}" ${boxText(toast.box)} stands on dialog ${boxText(dialog.box)}`),
  );
}
