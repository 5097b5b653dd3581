// Where a running recording's controls show, the warning that the disk refuses its audio: why, how
// much more the memory can hold (counted down between the backend's reports; once stopped, nothing
// more comes and what is held waits for room), whether audio is being lost, and where to free space. It stays until the disk takes the audio again. An alert, so
// a screen reader says it at once without taking the focus; the figures that change every second
// are left out of what it says again.
import { Fragment, useEffect, useId, useState } from "react";
import { AlertIcon } from "../components/pageIcons";
import { useT } from "../i18n";
import type { StorageWarning } from "./runningRecording";
import { formatAudioSpan, holdSecondsLeft, losesAudio, STORAGE_COUNTDOWN_MS } from "./storageWarning";
import "./recordPanel.css";

/** The time now, renewed every second while `running`. */
export function useCountdownClock(running: boolean): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), STORAGE_COUNTDOWN_MS);
    return () => clearInterval(timer);
  }, [running]);
  return now;
}

/** A folder's path that may break after any separator, and only there. */
function FolderPath({ path }: { path: string }) {
  const parts = path.split(/(?<=[/\\])/);
  return (
    <span className="recording-storage__path">
      {parts.map((part, index) => (
        <Fragment key={index}>
          {part}
          {index < parts.length - 1 && <wbr />}
        </Fragment>
      ))}
    </span>
  );
}

/** " Lost so far: 12 s", when anything was lost. */
function LostSoFar({ seconds }: { seconds: number }) {
  const t = useT();
  if (seconds <= 0) return null;
  return (
    <>
      {" "}
      {t("recordStorageLost")}{" "}
      <span aria-live="off" className="recording-storage__figure">
        {formatAudioSpan(seconds)}
      </span>
    </>
  );
}

// Stands for the folder in its sentence, which is then cut around it.
const FOLDER_MARK = "\u0000";

export function RecordingStorageWarning({
  warning,
  stopped = false,
  className = "",
}: {
  warning: StorageWarning | null;
  stopped?: boolean;
  className?: string;
}) {
  const t = useT();
  const titleId = useId();
  const now = useCountdownClock(warning !== null && !stopped);
  if (warning === null) return null;
  const { diskFull, reason, folder, lostSeconds } = warning.storage;
  const left = holdSecondsLeft(warning, now);
  const [beforeFolder, afterFolder = ""] = t("recordStorageFreeSpace", { folder: FOLDER_MARK }).split(FOLDER_MARK);
  return (
    <div role="alert" aria-labelledby={titleId} className={`recording-storage ${className}`.trim()}>
      <AlertIcon size={18} className="recording-storage__icon" />
      <div className="recording-storage__body">
        <p id={titleId} className="recording-storage__title">
          {t(diskFull ? "recordStorageDiskFull" : "recordStorageNotWritten")}
        </p>
        {!diskFull && reason !== null && <p lang="en">{reason}</p>}
        {stopped ? (
          <p>
            {t("recordStorageStopped")}
            <LostSoFar seconds={lostSeconds} />
          </p>
        ) : losesAudio(warning, now) ? (
          <p>
            {t("recordStorageLosing")}
            <LostSoFar seconds={lostSeconds} />
          </p>
        ) : (
          <p>
            {t("recordStorageHeld")}{" "}
            <time aria-live="off" dateTime={`PT${left}S`} className="recording-storage__figure">
              {formatAudioSpan(left)}
            </time>
          </p>
        )}
        <p>
          {beforeFolder}
          <FolderPath path={folder} />
          {afterFolder}
        </p>
      </div>
    </div>
  );
}
