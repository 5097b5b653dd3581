// What the recents sidebar asks of the world outside the page: the project store, a file check,
// revealing a folder, the shell's yes/no question and the window's maximise toggle. The shell's
// services in the application; tests pass their own.
import { openPath } from "../shell/fileServices";
import { toggleMaximizeWindow } from "../shell/frameServices";
import { askQuestion, pathExists, type QuestionKind } from "../shell/settingsServices";
import { projectStore, type ProjectStore } from "./projectStore";

export interface RecentsServices {
  projects: Pick<ProjectStore, "listProjects" | "readProject" | "findMediaCopy" | "renameProject" | "deleteProject">;
  fileExists(path: string): Promise<boolean>;
  /** Backend `open_path`: shows a folder in the system's file manager. */
  openPath(path: string): Promise<unknown>;
  ask(message: string, options: { title: string; kind: QuestionKind }): Promise<boolean>;
  toggleMaximize(): Promise<unknown>;
}

export const shellRecentsServices: RecentsServices = {
  projects: projectStore,
  fileExists: pathExists,
  openPath,
  ask: askQuestion,
  toggleMaximize: toggleMaximizeWindow,
};
