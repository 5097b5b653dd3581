// Toasts in component tests, on no clock but the test's: a toast stays until a test closes it, and
// every toast has left before its page goes.
import { act, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { expect } from "vitest";

/**
 * A toast's lifetime is its reader's time, and a test reads a toast whenever its machine gets there.
 * Sonner counts lifetimes only while the page is shown: to sonner the test page is hidden, so a toast
 * stays until it is closed or dismissed. Nothing else in the page reads its visibility.
 */
export function holdToastLifetimes(): void {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
}

/**
 * Dismisses every toast and waits until the last has left the page. A closed toast leaves through a
 * timer of sonner's own, which must fire while its page is still there: call this before unmounting.
 */
export async function letToastsLeave(): Promise<void> {
  act(() => void toast.dismiss());
  await waitFor(() => expect(document.querySelector("[data-sonner-toast]")).toBeNull());
}
