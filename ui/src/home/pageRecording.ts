// The main window's running recording, bound to the backend, the project writers and the toasts.
import { showToast } from "../components/toasts";
import { t } from "../i18n";
import { createOnWriter, deleteOnWriter, projectWriters } from "../projects/projectWriters";
import { notifyTranscriptsChanged, projectStore } from "../projects/projectStore";
import { setPanel } from "../queue/inputPanel";
import { readSetting } from "../settings/typedSetting";
import { errorText } from "../shell/errors";
import { shellRecordServices } from "../shell/recordServices";
import { storedTakeNotes } from "./recordingHandover";
import { createRunningRecording } from "./runningRecording";

export const pageRecording = createRunningRecording({
  record: shellRecordServices,
  end: {
    preferences: () => ({
      projectsPath: readSetting("transcription.projectsPath"),
      language: readSetting("transcription.modelOptions").lang,
      autoTranscribe: readSetting("recording.autoTranscribeAfterRecording"),
    }),
    // Through a writer of its own, so that closing waits for the recording's project.
    createProject: (options) => createOnWriter(projectWriters, projectWriters.newKey(), () => projectStore.createProject(options)),
    // Through that project's writer, after its creation.
    removeProject: (recordPath) => deleteOnWriter(projectWriters, projectWriters.keyFor(recordPath), (path) => projectStore.deleteProject(path ?? recordPath)),
    notifyTranscriptsChanged,
    showWarning: (description) => void showToast({ kind: "warning", title: t("recordingRecoveredWarning"), description }),
    showNotice: (title) => void showToast({ kind: "info", title }),
    showError: (description) => void showToast({ kind: "error", title: t("error"), description }),
    messageText: (key, params) => t(key, params),
    now: () => new Date(),
  },
  // The tab's own: a reload settles what it left, and no other tab touches it meanwhile.
  takeNotes: storedTakeNotes(() => (typeof window === "undefined" ? null : window.sessionStorage)),
  recordingEnded: () => setPanel("none"),
  log: (message, error) => console.error(message, error === undefined ? "" : errorText(error)),
});
