// The question of a quit while the disk refuses a recording's audio: how much of it waits in
// memory (counted on while it still records), where room is needed, and what waiting or quitting
// now means. Waiting has the focus: it loses nothing. Escape, the cross and a press outside keep
// the application open.
import { useSyncExternalStore } from "react";
import { ModalDialog } from "../../components/ModalDialog";
import { useCountdownClock } from "../../home/RecordingStorageWarning";
import type { StorageWarning } from "../../home/runningRecording";
import { formatAudioSpan } from "../../home/storageWarning";
import { useT } from "../../i18n";
import { pageWorkOnItsWay, type WorkOnItsWay } from "./exitWork";
import { heldSecondsNow, waitQuestion, type WaitQuestion } from "./waitingRecording";
import "./frame.css";

export function WaitingRecordingDialog({
  question = waitQuestion,
  recording = pageWorkOnItsWay.recording,
}: {
  question?: WaitQuestion;
  recording?: WorkOnItsWay["recording"];
}) {
  const t = useT();
  const open = useSyncExternalStore(question.subscribe, question.isOpen);
  const warning = useSyncExternalStore(recording.subscribe, recording.storageWarning);
  const stopped = useSyncExternalStore(recording.subscribe, () => recording.view().phase === "stopping");
  const now = useCountdownClock(open && warning !== null && !stopped);
  // A stopped recording whose audio is all on the disk (only its saving waits: no files left there) holds nothing in memory.
  const held = warning ? heldSecondsNow(warning, now, stopped) : 0;
  return (
    <ModalDialog
      open={open}
      onOpenChange={(stillOpen) => {
        if (!stillOpen) question.answer("stay");
      }}
      title={t("quitRecordingWaitsTitle")}
      description={warning && (held > 0 || !stopped) ? t("quitRecordingWaitsHeld", { duration: formatAudioSpan(held) }) : undefined}
    >
      <WaitingRecordingDetails warning={warning} />
      <div className="modal-footer">
        <button type="button" className="btn btn-outline" onClick={() => question.answer("quit")}>
          {t("quitRecordingWaitsQuitNow")}
        </button>
        <button type="button" className="btn btn-primary" autoFocus onClick={() => question.answer("wait")}>
          {t("quitRecordingWaitsWait")}
        </button>
      </div>
    </ModalDialog>
  );
}

function WaitingRecordingDetails({ warning }: { warning: StorageWarning | null }) {
  const t = useT();
  return (
    <div className="waiting-recording">
      {warning && <p className="waiting-recording__folder">{t("recordStorageFreeSpace", { folder: warning.storage.folder })}</p>}
      <p>{t("quitRecordingWaitsChoice")}</p>
    </div>
  );
}
