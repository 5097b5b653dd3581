// The transcription language picker: the language every later transcription asks for, stored in
// the transcription options. Shown on the home screen, in the settings and before a re-transcription.
import { useMemo } from "react";
import { useLocale, useT } from "../i18n";
import { usePreferences } from "../settings";
import { SearchablePicker } from "../components/SearchablePicker";
import { selectedTranscriptionLanguage, transcriptionLanguageOptions } from "./transcriptionLanguages";
import "./transcriptionOptions.css";

/** The transcription language picker without a label of its own (a settings row gives it one). */
export function TranscriptionLanguageSelect({ variant = "default", className }: { variant?: "default" | "prominent"; className?: string }) {
  const t = useT();
  const locale = useLocale();
  const { modelOptions, setModelOptions } = usePreferences();
  const items = useMemo(() => transcriptionLanguageOptions(locale), [locale]);
  const selected = selectedTranscriptionLanguage(modelOptions?.lang);
  const label = items.find((item) => item.code === selected)?.label ?? t("selectLanguage");
  return (
    <SearchablePicker
      className={["transcription-language-picker", className].filter(Boolean).join(" ")}
      value={selected}
      onSelect={(code) => setModelOptions((stored) => ({ ...stored, lang: code as typeof stored.lang }))}
      groups={[{ items }]}
      triggerLabel={label}
      ariaLabel={t("language")}
      variant={variant}
    />
  );
}

export function TranscriptionLanguagePicker({ variant = "default" }: { variant?: "default" | "prominent" }) {
  const t = useT();
  if (variant === "prominent") return <TranscriptionLanguageSelect variant="prominent" />;
  return (
    <div className="transcription-language-field">
      <span className="transcription-language-label" aria-hidden="true">
        {t("language")}
      </span>
      <TranscriptionLanguageSelect />
    </div>
  );
}
