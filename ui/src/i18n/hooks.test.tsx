// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it } from "vitest";
import { useLocale, useT } from "./hooks";
import { LOCALE_STORAGE_KEY, resetLocaleForTests, setLocale } from "./locale";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Greeting() {
  const locale = useLocale();
  const t = useT();
  return (
    <p>
      {locale}: {t("newTranscription")} / {t("newTranscription", undefined, "en-US")}
    </p>
  );
}

afterEach(() => {
  localStorage.clear();
  resetLocaleForTests();
});

it("re-renders in the new language when the locale is switched, without a reload", async () => {
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  const container = document.createElement("div");
  const root = createRoot(container);
  await act(async () => root.render(<Greeting />));
  expect(container.textContent).toBe("en-US: New transcription / New transcription");

  await act(async () => setLocale("es-ES"));
  expect(container.textContent).toBe("es-ES: Nueva transcripción / New transcription");

  act(() => root.unmount());
});
