// The options every later transcription uses: its language and whether speakers are told apart.
// Shown on the home screen and on a transcript that waits for its recording to be transcribed.
import { SpeakersIcon } from "../components/homeIcons";
import { useT } from "../i18n";
import { usePreferences } from "../settings";
import { TranscriptionLanguagePicker } from "./TranscriptionLanguagePicker";
import "./transcriptionOptions.css";

export function TranscriptionOptionsRow() {
  const t = useT();
  const { diarizeEnabled, setDiarizeEnabled } = usePreferences();
  return (
    <div className="transcription-options-row">
      <TranscriptionLanguagePicker variant="prominent" />
      <button
        type="button"
        className="speakers-pill"
        aria-pressed={diarizeEnabled}
        onClick={() => setDiarizeEnabled(!diarizeEnabled)}
      >
        <SpeakersIcon size={16} />
        <span>{t("recognizeSpeakers")}</span>
        <span className="speakers-switch" data-on={diarizeEnabled ? "" : undefined} aria-hidden="true">
          <span className="speakers-switch-thumb" />
        </span>
      </button>
    </div>
  );
}
