// Toasts in component tests, on no clock but the test's: a toast stays until a test closes it, and
// every toast has left before its page goes.
import { act, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { expect } from "vitest";

/**
 * A toast's lifetime is its reader's time, and a test reads a toast whenever its machine gets there.
 * Sonner counts lifetimes only while `document.hidden` is false: here it is true, so a toast stays
 * until it is closed or dismissed. Nothing else in the page reads it; `visibilityState`, by which
 * user-event decides how to move the focus, still says "visible".
 */
export function holdToastLifetimes(): void {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
}

/**
 * Lets toasts count their lifetimes while `during` runs, then holds them again. Under fake timers,
 * so that a lifetime passes when the test moves the clock on.
 */
export async function withToastLifetimes(during: () => Promise<void> | void): Promise<void> {
  const setHidden = (hidden: boolean) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
  };
  setHidden(false);
  try {
    await during();
  } finally {
    setHidden(true);
  }
}

/**
 * Dismisses every toast and waits until the last has left the page. A closed toast leaves through a
 * timer of sonner's own, which must fire while its page is still there: call this before unmounting.
 */
export async function letToastsLeave(): Promise<void> {
  act(() => void toast.dismiss());
  await waitFor(() => expect(document.querySelector("[data-sonner-toast]")).toBeNull());
}
