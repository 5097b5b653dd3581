// The dialog before a recent is transcribed again: the recent's name, the transcription language
// and whether speakers are told apart; confirming queues the job.
import { ModalDialog } from "../components/ModalDialog";
import { SettingsSwitch } from "../components/settings/rows";
import { TranscriptionLanguagePicker } from "../queue/TranscriptionLanguagePicker";
import { useT } from "../i18n";
import { useTypedSetting } from "../settings/typedSetting";

export function ReTranscribeDialog({
  name,
  open,
  onOpenChange,
  onConfirm,
}: {
  name: string;
  open: boolean;
  onOpenChange(open: boolean): void;
  onConfirm(): void;
}) {
  const t = useT();
  const [recognizeSpeakers, setRecognizeSpeakers] = useTypedSetting("transcription.recognizeSpeakers");
  return (
    <ModalDialog open={open} onOpenChange={onOpenChange} title={t("reTranscribe")} className="retranscribe-dialog">
      <p className="retranscribe-name" title={name}>
        {name}
      </p>
      <TranscriptionLanguagePicker />
      <div className="retranscribe-option">
        <span aria-hidden="true">{t("recognizeSpeakers")}</span>
        <SettingsSwitch checked={recognizeSpeakers} onCheckedChange={setRecognizeSpeakers} label={t("recognizeSpeakers")} />
      </div>
      <div className="modal-footer">
        <button type="button" className="btn btn-outline" onClick={() => onOpenChange(false)}>
          {t("cancel")}
        </button>
        <button type="button" className="btn btn-primary" onClick={onConfirm}>
          {t("reTranscribe")}
        </button>
      </div>
    </ModalDialog>
  );
}
