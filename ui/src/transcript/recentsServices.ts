// What the recents sidebar asks of the world outside the page: the project store, a file check,
// revealing a folder, the shell's yes/no question, the window's maximise toggle and the error
// toast. The shell's services in the application; tests pass their own.
import { showToast } from "../components/toasts";
import { openPath } from "../shell/fileServices";
import { toggleMaximizeWindow } from "../shell/frameServices";
import { askQuestion, pathExists, type QuestionKind } from "../shell/settingsServices";
import { projectStore, type ProjectStore } from "../projects/projectStore";
import { projectWriters, type ProjectWriters } from "../projects/projectWriters";

export interface RecentsServices {
  projects: Pick<ProjectStore, "listProjects" | "readProject" | "tryReadProject" | "findMediaCopy" | "renameProject" | "deleteProject">;
  /**
   * The project writers: a project is read once its pending writes are in, with the changes the
   * disk refused, and changed after them.
   */
  writers: Pick<ProjectWriters, "settledAt" | "write" | "change" | "keyFor" | "moved" | "unwritten" | "forget">;
  fileExists(path: string): Promise<boolean>;
  /** Backend `open_path`: shows a folder in the system's file manager. */
  openPath(path: string): Promise<unknown>;
  ask(message: string, options: { title: string; kind: QuestionKind }): Promise<boolean>;
  toggleMaximize(): Promise<unknown>;
  /** An error toast: what failed, and why. */
  showError(title: string, description: string): void;
}

export const shellRecentsServices: RecentsServices = {
  projects: projectStore,
  writers: projectWriters,
  fileExists: pathExists,
  openPath,
  ask: askQuestion,
  toggleMaximize: toggleMaximizeWindow,
  showError: (title, description) => void showToast({ kind: "error", title, description }),
};
