// The work that ending the process would lose, below every screen: project writes still on their
// way to the disk, changes the disk refused, and a running recording. Every way out of the application (the close button,
// the tray's Quit, the close prompt, the restart after an update) lets it end first.
import { useSyncExternalStore } from "react";
import { dismissToast, showToast, type ToastRequest } from "../../components/toasts";
import { pageRecording } from "../../home/pageRecording";
import type { RunningRecording } from "../../home/runningRecording";
import { t } from "../../i18n";
import { projectWriters, type ProjectWriters } from "../../projects/projectWriters";

export interface WorkOnItsWay {
  recording: Pick<RunningRecording, "view" | "storageWarning" | "subscribe" | "finish">;
  writers: Pick<ProjectWriters, "busy" | "settled" | "anyUnwritten" | "retryUnwritten" | "subscribe">;
}

export const pageWorkOnItsWay: WorkOnItsWay = { recording: pageRecording, writers: projectWriters };

/** Whether a recording shows as running (or starting, or being stopped), kept current. */
export function useRecordingShown(work: WorkOnItsWay = pageWorkOnItsWay): boolean {
  return useSyncExternalStore(work.recording.subscribe, () => work.recording.view().phase !== "idle");
}

/**
 * Calls `listener` now and on every change while the disk refuses the recording's audio (it waits
 * in memory for room); answers the function that stops it.
 */
export function onRecordingWaitsForRoom(listener: () => void, work: WorkOnItsWay = pageWorkOnItsWay): () => void {
  const check = () => {
    if (work.recording.storageWarning() !== null) listener();
  };
  const stop = work.recording.subscribe(check);
  check();
  return stop;
}

/** Whether some project has changes the disk refused, kept current. */
export function useUnwrittenChanges(work: WorkOnItsWay = pageWorkOnItsWay): boolean {
  return useSyncExternalStore(work.writers.subscribe, work.writers.anyUnwritten);
}

/**
 * Stops a running recording and waits until it is a project (made here, or taken by another page),
 * then tries the changes the disk refused once more and lets every project write through. Rejects
 * when the recording could not be stopped or the backend could not be asked: it may still run, so
 * the process must stay.
 */
export async function finishWorkBeforeExit(work: WorkOnItsWay = pageWorkOnItsWay, notify: (message: string) => void = savingNotice): Promise<void> {
  if (work.recording.view().phase !== "idle" || work.writers.busy() || work.writers.anyUnwritten()) notify(t("savingBeforeExit"));
  await work.recording.finish();
  await work.writers.retryUnwritten();
  await work.writers.settled();
}

function savingNotice(message: string): void {
  showToast({ kind: "info", title: message });
}

/** The notices an exit raises: shown (or updated in place, by id) and taken away. */
export interface ExitNotices {
  show(notice: ToastRequest & { id: string }): void;
  dismiss(id: string): void;
}

const pageNotices: ExitNotices = { show: (notice) => void showToast(notice), dismiss: dismissToast };

const EXIT_WAITS_NOTICE = "exit-waits-for-room";

/**
 * While the exit waits for a recording that waits for room on the disk: a notice that stays until
 * taken away, saying that the application quits by itself once there is room, and on which
 * folder's disk to free it. Once the disk takes the recording's audio again it gives way, in place,
 * to the notice that the work is being saved, which stays as long. Answers the function that takes
 * it away.
 */
export function noticeExitWaitsForRoom(work: WorkOnItsWay = pageWorkOnItsWay, notices: ExitNotices = pageNotices): () => void {
  let shownFolder: string | null = null;
  const follow = () => {
    const warning = work.recording.storageWarning();
    if (warning) {
      const { folder } = warning.storage;
      if (folder === shownFolder) return;
      shownFolder = folder;
      notices.show({
        id: EXIT_WAITS_NOTICE,
        kind: "warning",
        title: t("quitWaitsForRoom"),
        description: t("quitWaitsForRoomInfo", { folder }),
        duration: Infinity,
      });
    } else if (shownFolder !== null) {
      shownFolder = null;
      notices.show({ id: EXIT_WAITS_NOTICE, kind: "info", title: t("savingBeforeExit"), duration: Infinity });
    }
  };
  const stop = work.recording.subscribe(follow);
  follow();
  return () => {
    stop();
    notices.dismiss(EXIT_WAITS_NOTICE);
  };
}
