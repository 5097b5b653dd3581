// Transcript projects on disk. Each project is a folder "{name}-{stamp}" in the projects folder
// with the metadata file "transcript.zuvo.json" and, when the media could be copied, "audio.{ext}".
// Older versions kept flat files "{name}-{stamp}.zuvo.json" directly in the projects folder; those
// are still listed, read, updated, renamed and deleted, never created.
//
// No operation throws but `ensureProjectsFolder` and `createProject` (a transcript that cannot be
// saved must say so): other failures answer null, false or [] and are
// written to the console. Nothing is cached; every call goes to the disk.
import { readSetting } from "../settings/typedSetting";
import { errorText } from "../shell/errors";
import {
  DEFAULT_PROJECTS_FOLDER_NAME,
  LEGACY_PROJECT_SUFFIX,
  PROJECT_METADATA_FILE,
  formatProjectStamp,
  mediaExtension,
  mediaFileName,
  parseProjectStamp,
  projectStampSuffix,
  projectText,
  repairProject,
  sanitizeProjectName,
  type ProjectAnalysis,
  type Segment,
  type ThreadEntry,
  type TranscriptProject,
} from "./projectFormat";
import { shellProjectFileSystem, type ProjectFileSystem } from "./projectFileSystem";

export const TRANSCRIPTS_CHANGED_EVENT = "zuvo:transcripts-changed";

/** One project of the listing; name and date come from the folder or file name, never its content. */
export interface ProjectEntry {
  /** The metadata file's path. */
  path: string;
  name: string;
  createdAt: Date;
}

export interface CreateProjectOptions {
  /** The project's name as the caller shows it (stored as given; the folder name is sanitised). */
  name: string;
  /** The media's path; may be empty. */
  sourcePath: string;
  /** The projects folder setting; null for the default folder. */
  projectsPath: string | null;
  /** True for recordings and downloaded media: the copy replaces the source, which is removed once saved. */
  moveSourceMedia: boolean;
  /**
   * With `moveSourceMedia`: the source stays where it is, for its owner to remove once it has
   * checked the copy (a recording's file is the backend's).
   */
  keepSource?: boolean;
  segments: Segment[];
  language?: string;
  modelPath?: string | null;
  /** Default: now. */
  createdAt?: Date;
}

export interface CreatedProject {
  recordPath: string;
  /** The media copy, or the source path when there is no copy. */
  mediaPath: string;
}

/** A project that could not be created: where it was to go, and why it could not. */
export class ProjectSaveError extends Error {
  constructor(
    readonly folder: string,
    readonly reason: string,
  ) {
    super(`Could not save the project in ${folder}: ${reason}`);
    this.name = "ProjectSaveError";
  }
}

export interface RenamedProject {
  path: string;
  name: string;
  createdAt: Date;
  mediaPath: string;
}

/** Why a metadata file does not open: it cannot be read, it is not JSON, or it lacks a name or segments. */
export type ProjectProblem = { kind: "unreadable"; error: string } | { kind: "not-json"; error: string } | { kind: "malformed" };

/** A metadata file read for opening: the project, or why there is none. */
export type ProjectReading = { project: TranscriptProject } | { project: null; problem: ProjectProblem };

export interface DeleteAllResult {
  deleted: number;
  failed: number;
}

export interface ProjectStore {
  ensureProjectsFolder(projectsPath: string | null): Promise<string>;
  /** Rejects with a `ProjectSaveError` (nothing of the project is left behind). */
  createProject(options: CreateProjectOptions): Promise<CreatedProject>;
  listProjects(projectsPath: string | null): Promise<ProjectEntry[]>;
  readProject(path: string): Promise<TranscriptProject | null>;
  /** As `readProject`, with the reason when the project cannot be read (to tell the user). */
  tryReadProject(path: string): Promise<ProjectReading>;
  findMediaCopy(path: string, project: TranscriptProject): Promise<string | null>;
  updateProjectSegments(path: string, segments: Segment[]): Promise<boolean>;
  updateProjectSpeakerNames(path: string, speakerNames: Record<string, string>): Promise<boolean>;
  updateProjectSummary(path: string, summary: string): Promise<boolean>;
  updateProjectAnalysis(path: string, analysis: ProjectAnalysis): Promise<boolean>;
  updateProjectThread(path: string, thread: ThreadEntry[]): Promise<boolean>;
  renameProject(path: string, newName: string): Promise<RenamedProject | null>;
  deleteProject(path: string): Promise<boolean>;
  /**
   * `deleteEach`, when given, runs each deletion (`remove`) in its place: the page deletes through
   * the project's writer, which then drops what it keeps for the project.
   */
  deleteAllProjects(projectsPath: string | null, deleteEach?: (path: string, remove: () => Promise<boolean>) => Promise<boolean>): Promise<DeleteAllResult>;
}

export interface ProjectStoreOptions {
  files: ProjectFileSystem;
  /** The projects folder setting in effect (null or blank: the default folder). */
  projectsPath?: () => string | null;
  now?: () => Date;
}

/** The web-storage key whose change tells the other tabs of the browser front end. */
export const TRANSCRIPTS_CHANGED_KEY = "lexora.transcriptsChanged";

/**
 * Tells the recents list and the settings dialog that the set of projects changed, in this page
 * and in every other tab of the application (a recording stopped in one tab may become a project
 * in another).
 */
export function notifyTranscriptsChanged(): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new CustomEvent(TRANSCRIPTS_CHANGED_EVENT));
  try {
    window.localStorage.setItem(TRANSCRIPTS_CHANGED_KEY, `${Date.now()}-${Math.random()}`);
  } catch {
    // No web storage (privacy settings): the other tabs see the change at their next reload.
  }
}

// Another tab's change arrives as a change of the key (never in the tab that made it).
if (typeof window !== "undefined") {
  window.addEventListener("storage", (event) => {
    if (event.key === TRANSCRIPTS_CHANGED_KEY) window.dispatchEvent(new CustomEvent(TRANSCRIPTS_CHANGED_EVENT));
  });
}

const isSet = (projectsPath: string | null | undefined): projectsPath is string =>
  typeof projectsPath === "string" && projectsPath.trim() !== "";

/** Where a metadata file lies: in a project folder of its own, or as a flat file in some folder. */
type Layout =
  | { kind: "folder"; path: string; folder: string; inProjectsFolder: boolean }
  | { kind: "file"; path: string; folder: string | null };

// What a project folder holds of its own: the metadata file, its media copy and what an
// interrupted atomic write leaves behind.
const OWN_MEDIA_COPY = /^audio\.[A-Za-z0-9]{1,10}$/;
const isWriteLeftover = (name: string) =>
  name.startsWith(`${PROJECT_METADATA_FILE}.tmp-`) || name.startsWith(`${PROJECT_METADATA_FILE}.bak-`);

export function createProjectStore(options: ProjectStoreOptions): ProjectStore {
  const files = options.files;
  const now = options.now ?? (() => new Date());
  // Lives as long as the store; with the time it makes temporary and backup names unique.
  let writeCounter = 0;
  // Per metadata path, the end of the last queued write: updates, renames and deletions of one
  // project run one after the other, in the order they were asked for.
  const pending = new Map<string, Promise<unknown>>();

  function serialised<T>(path: string, task: () => Promise<T>): Promise<T> {
    const run = (pending.get(path) ?? Promise.resolve()).catch(() => undefined).then(task);
    pending.set(path, run);
    run
      .finally(() => {
        if (pending.get(path) === run) pending.delete(path);
      })
      .catch(() => undefined);
    return run;
  }

  async function defaultProjectsFolder(): Promise<string> {
    return files.join(await files.documentsFolder(), DEFAULT_PROJECTS_FOLDER_NAME);
  }

  async function projectsFolder(projectsPath: string | null | undefined): Promise<string> {
    return isSet(projectsPath) ? projectsPath : defaultProjectsFolder();
  }

  async function ensureProjectsFolder(projectsPath: string | null): Promise<string> {
    const folder = await projectsFolder(projectsPath);
    await files.mkdir(folder, { recursive: true });
    return folder;
  }

  /** Writes the metadata file so that a failure leaves the previous file in place (or restores it). */
  async function writeProjectFile(target: string, text: string): Promise<void> {
    writeCounter += 1;
    const unique = `${now().getTime()}-${writeCounter}`;
    const temp = `${target}.tmp-${unique}`;
    const backup = `${target}.bak-${unique}`;
    try {
      await files.writeTextFile(temp, text);
      try {
        await files.rename(temp, target);
        return;
      } catch (error) {
        if (!(await files.exists(target))) throw error;
      }
      await files.rename(target, backup);
      try {
        await files.rename(temp, target);
      } catch (error) {
        try {
          await files.rename(backup, target);
        } catch (restoreError) {
          console.error("failed to restore transcript metadata after write failure:", target, restoreError);
        }
        throw error;
      }
      try {
        await files.remove(backup, { recursive: false });
      } catch (error) {
        console.warn("failed to remove transcript metadata backup:", backup, error);
      }
    } finally {
      try {
        if (await files.exists(temp)) await files.remove(temp, { recursive: false });
      } catch {
        // a stray temporary file is never listed
      }
    }
  }

  /**
   * Tells a project folder from a flat file. The metadata file belongs to a folder of its own only
   * when it is "transcript.zuvo.json", its folder is not a projects folder, and that folder lies
   * directly in a projects folder or carries a creation stamp (every folder this application makes
   * does; one left in an earlier projects folder is still a project). Anything else (a metadata
   * file directly in the projects folder, or in some unrelated folder) is treated as a flat file,
   * so a rename or deletion touches that file alone and never moves or removes the folder around it.
   */
  async function projectLayout(metadataPath: string, projectsPath?: string | null): Promise<Layout> {
    const path = await files.normalize(metadataPath);
    let folder: string;
    try {
      folder = await files.dirname(path);
    } catch {
      return { kind: "file", path, folder: null };
    }
    if ((await files.basename(path)) !== PROJECT_METADATA_FILE) return { kind: "file", path, folder };
    const roots = new Set<string>([await files.normalize(await defaultProjectsFolder())]);
    for (const setting of [options.projectsPath?.(), projectsPath]) {
      if (isSet(setting)) roots.add(await files.normalize(setting));
    }
    if (roots.has(folder)) return { kind: "file", path, folder };
    let parent: string | null;
    try {
      parent = await files.dirname(folder);
    } catch {
      parent = null;
    }
    if (parent === null) return { kind: "file", path, folder };
    if (roots.has(parent)) return { kind: "folder", path, folder, inProjectsFolder: true };
    if (projectStampSuffix(await files.basename(folder)) !== null) return { kind: "folder", path, folder, inProjectsFolder: false };
    return { kind: "file", path, folder };
  }

  async function createProjectFolder(root: string, name: string, stamp: string): Promise<string> {
    for (let n = 1; ; n += 1) {
      const folder = await files.join(root, n === 1 ? `${name}-${stamp}` : `${name}-${n}-${stamp}`);
      try {
        await files.mkdir(folder, { recursive: false });
        return folder;
      } catch (error) {
        if (!(await files.exists(folder))) throw error;
      }
    }
  }

  async function createProject(create: CreateProjectOptions): Promise<CreatedProject> {
    let folder: string | null = null;
    let root: string | null = null;
    try {
      const createdAt = create.createdAt ?? now();
      root = await projectsFolder(create.projectsPath);
      await files.mkdir(root, { recursive: true });
      folder = await createProjectFolder(root, sanitizeProjectName(create.name), formatProjectStamp(createdAt));
      const record: TranscriptProject = {
        version: 1,
        name: create.name,
        sourcePath: create.sourcePath,
        createdAt: createdAt.toISOString(),
        modelPath: create.modelPath ?? null,
        segments: create.segments,
      };
      if (typeof create.language === "string") record.language = create.language;

      const ext = create.sourcePath !== "" ? mediaExtension(create.sourcePath) : null;
      let copyPath: string | null = null;
      if (ext !== null) {
        const target = await files.join(folder, `audio.${ext}`);
        try {
          await files.copyFile(create.sourcePath, target);
          copyPath = target;
        } catch (error) {
          if (create.moveSourceMedia) throw error;
          console.warn("failed to copy imported media; saving its external source path:", create.sourcePath, error);
        }
      }
      if (create.moveSourceMedia && copyPath === null) {
        throw new Error(`Zuvo-created media has no usable extension: ${create.sourcePath}`);
      }
      if (copyPath !== null) {
        record.audioFile = `audio.${ext}`;
        if (create.moveSourceMedia) record.sourcePath = copyPath;
      }

      const recordPath = await files.join(folder, PROJECT_METADATA_FILE);
      await writeProjectFile(recordPath, projectText(record, "creation"));
      // The source goes only now: until the metadata file exists, the project does not.
      if (create.moveSourceMedia && !create.keepSource) {
        try {
          await files.remove(create.sourcePath, { recursive: false });
        } catch (error) {
          console.warn("failed to remove staged media after publishing its project:", create.sourcePath, error);
        }
      }
      return { recordPath, mediaPath: copyPath ?? create.sourcePath };
    } catch (error) {
      if (folder !== null) {
        try {
          await files.remove(folder, { recursive: true });
        } catch (cleanError) {
          console.warn("failed to clean incomplete transcript project:", folder, cleanError);
        }
      }
      console.warn("failed to save transcript:", create.sourcePath || create.name, error);
      throw new ProjectSaveError(root ?? (isSet(create.projectsPath) ? create.projectsPath : DEFAULT_PROJECTS_FOLDER_NAME), errorText(error));
    }
  }

  async function listProjects(projectsPath: string | null): Promise<ProjectEntry[]> {
    try {
      const folder = await projectsFolder(projectsPath);
      if (!(await files.exists(folder))) return [];
      // Every entry costs round trips to the backend: ask for all of them at once.
      const found = await Promise.all(
        (await files.readDir(folder)).map(async (entry): Promise<ProjectEntry | null> => {
          if (entry.isDirectory) {
            const path = await files.join(folder, entry.name, PROJECT_METADATA_FILE);
            return (await files.exists(path)) ? { path, ...parseProjectStamp(entry.name) } : null;
          }
          if (entry.isFile && entry.name.endsWith(LEGACY_PROJECT_SUFFIX)) {
            const path = await files.join(folder, entry.name);
            return { path, ...parseProjectStamp(entry.name.slice(0, -LEGACY_PROJECT_SUFFIX.length)) };
          }
          return null;
        }),
      );
      const entries = found.filter((entry): entry is ProjectEntry => entry !== null);
      return entries.sort((a, b) => b.createdAt.getTime() - a.createdAt.getTime() || b.path.localeCompare(a.path));
    } catch (error) {
      console.warn("failed to list transcripts:", projectsPath, error);
      return [];
    }
  }

  async function tryReadProject(path: string): Promise<ProjectReading> {
    let text: string;
    let value: unknown;
    try {
      text = await files.readTextFile(path);
    } catch (error) {
      console.warn("failed to read transcript:", path, error);
      return { project: null, problem: { kind: "unreadable", error: errorText(error) } };
    }
    try {
      value = JSON.parse(text);
    } catch (error) {
      console.warn("failed to read transcript:", path, error);
      return { project: null, problem: { kind: "not-json", error: errorText(error) } };
    }
    const project = repairProject(value);
    if (project !== null) return { project };
    console.warn("skipping malformed transcript:", path);
    return { project: null, problem: { kind: "malformed" } };
  }

  async function readProject(path: string): Promise<TranscriptProject | null> {
    return (await tryReadProject(path)).project;
  }

  async function findMediaCopy(path: string, project: TranscriptProject): Promise<string | null> {
    const name = mediaFileName(project.audioFile);
    if (name === undefined) return null;
    try {
      const copy = await files.join(await files.dirname(path), name);
      return (await files.exists(copy)) ? copy : null;
    } catch (error) {
      console.warn("failed to resolve the transcript media copy:", path, error);
      return null;
    }
  }

  function updateProject(path: string, change: (project: TranscriptProject) => void, warning: string): Promise<boolean> {
    return serialised(path, async () => {
      try {
        const project = await readProject(path);
        if (project === null) return false;
        change(project);
        await writeProjectFile(path, projectText(project, "rewrite"));
        return true;
      } catch (error) {
        console.warn(warning, path, error);
        return false;
      }
    });
  }

  /** Renames `from` to the first candidate that does not exist yet in `parent`. */
  async function moveToFreeName(from: string, parent: string, candidate: (n: number) => string): Promise<string> {
    for (let n = 1; ; n += 1) {
      const target = await files.join(parent, candidate(n));
      if (await files.exists(target)) continue;
      try {
        await files.rename(from, target);
        return target;
      } catch (error) {
        if (!(await files.exists(target))) throw error;
      }
    }
  }

  async function freeName(parent: string, candidate: (n: number) => string): Promise<string> {
    for (let n = 1; ; n += 1) {
      const target = await files.join(parent, candidate(n));
      if (!(await files.exists(target))) return target;
    }
  }

  const numbered = (name: string, suffix: string) => (n: number) => (n === 1 ? `${name}${suffix}` : `${name}-${n}${suffix}`);

  async function renameFolderProject(layout: Layout & { kind: "folder" }, project: TranscriptProject, name: string): Promise<RenamedProject> {
    const oldFolder = layout.folder;
    const folderName = await files.basename(oldFolder);
    const suffix = projectStampSuffix(folderName) ?? `-${formatProjectStamp(now())}`;
    let newFolder = oldFolder;
    if (`${name}${suffix}` !== folderName) {
      newFolder = await moveToFreeName(oldFolder, await files.dirname(oldFolder), numbered(name, suffix));
    }
    const moved = newFolder !== oldFolder;
    try {
      let sourcePath = project.sourcePath;
      let mediaCopy: string | null = null;
      if (project.audioFile !== undefined) {
        mediaCopy = await files.join(newFolder, project.audioFile);
        const oldCopy = await files.join(oldFolder, project.audioFile);
        if (sourcePath !== "" && (await files.normalize(sourcePath)) === oldCopy) sourcePath = mediaCopy;
      }
      const path = await files.join(newFolder, PROJECT_METADATA_FILE);
      await writeProjectFile(path, projectText({ ...project, name, sourcePath }, "rewrite"));
      return { path, name, createdAt: parseProjectStamp(await files.basename(newFolder)).createdAt, mediaPath: mediaCopy ?? sourcePath };
    } catch (error) {
      if (moved) {
        try {
          await files.rename(newFolder, oldFolder);
        } catch (rollbackError) {
          console.error("failed to roll back transcript project rename:", newFolder, rollbackError);
        }
      }
      throw error;
    }
  }

  async function renameFlatFile(layout: Layout, project: TranscriptProject, name: string): Promise<RenamedProject> {
    const fileName = await files.basename(layout.path);
    const stem = fileName.endsWith(LEGACY_PROJECT_SUFFIX) ? fileName.slice(0, -LEGACY_PROJECT_SUFFIX.length) : fileName;
    const suffix = projectStampSuffix(stem) ?? `-${formatProjectStamp(now())}`;
    let target = layout.path;
    let targetStem = stem;
    if (`${name}${suffix}${LEGACY_PROJECT_SUFFIX}` !== fileName) {
      const folder = layout.folder ?? (await defaultProjectsFolder());
      target = await freeName(folder, (n) => numbered(name, suffix)(n) + LEGACY_PROJECT_SUFFIX);
      targetStem = (await files.basename(target)).slice(0, -LEGACY_PROJECT_SUFFIX.length);
    }
    await writeProjectFile(target, projectText({ ...project, name }, "rewrite"));
    if (target !== layout.path) {
      try {
        await files.remove(layout.path, { recursive: false });
      } catch (error) {
        // Keep one copy of the transcript, not two: the rename did not happen.
        await files.remove(target, { recursive: false }).catch(() => {});
        throw error;
      }
    }
    return { path: target, name, createdAt: parseProjectStamp(targetStem).createdAt, mediaPath: project.sourcePath };
  }

  function renameProject(path: string, newName: string): Promise<RenamedProject | null> {
    return serialised(path, async () => {
      try {
        const project = await readProject(path);
        if (project === null) return null;
        const name = sanitizeProjectName(newName);
        const layout = await projectLayout(path);
        return layout.kind === "folder" ? await renameFolderProject(layout, project, name) : await renameFlatFile(layout, project, name);
      } catch (error) {
        console.warn("failed to rename transcript:", path, error);
        return null;
      }
    });
  }

  /**
   * A project folder found outside the projects folder may hold more than the project: only the
   * project's own files go, then the folder when nothing else is left in it.
   */
  async function removeOwnFiles(folder: string, metadataPath: string): Promise<void> {
    await files.remove(metadataPath, { recursive: false });
    for (const entry of await files.readDir(folder)) {
      if (entry.isFile && (OWN_MEDIA_COPY.test(entry.name) || isWriteLeftover(entry.name))) {
        await files.remove(await files.join(folder, entry.name), { recursive: false });
      }
    }
    try {
      await files.remove(folder, { recursive: false });
    } catch {
      // something else lives in that folder: it stays
    }
  }

  /**
   * A project folder in the projects folder goes with everything in it; a flat file goes alone
   * (its media stays).
   */
  async function deleteAt(path: string, projectsPath?: string | null): Promise<boolean> {
    try {
      const layout = await projectLayout(path, projectsPath);
      if (layout.kind === "file") await files.remove(layout.path, { recursive: false });
      else if (layout.inProjectsFolder) await files.remove(layout.folder, { recursive: true });
      else await removeOwnFiles(layout.folder, layout.path);
      return true;
    } catch (error) {
      console.warn("failed to delete transcript:", path, error);
      return false;
    }
  }

  return {
    ensureProjectsFolder,
    createProject,
    listProjects,
    readProject,
    tryReadProject,
    findMediaCopy,
    updateProjectSegments: (path, segments) =>
      updateProject(path, (p) => void (p.segments = segments), "failed to update transcript segments:"),
    updateProjectSpeakerNames: (path, speakerNames) =>
      updateProject(path, (p) => void (p.speakerNames = speakerNames), "failed to update transcript speaker names:"),
    updateProjectSummary: (path, summary) => updateProject(path, (p) => void (p.summary = summary), "failed to update transcript summary:"),
    updateProjectAnalysis: (path, analysis) =>
      updateProject(path, (p) => void (p.analysis = analysis), "failed to update transcript analysis:"),
    updateProjectThread: (path, thread) =>
      updateProject(
        path,
        (p) => {
          if (thread.length === 0) delete p.thread;
          else p.thread = thread;
        },
        "failed to update transcript thread:",
      ),
    renameProject,
    deleteProject: (path) => serialised(path, () => deleteAt(path)),
    async deleteAllProjects(projectsPath, deleteEach = (_path, remove) => remove()) {
      const result: DeleteAllResult = { deleted: 0, failed: 0 };
      for (const entry of await listProjects(projectsPath)) {
        const remove = () => serialised(entry.path, () => deleteAt(entry.path, projectsPath));
        if (await deleteEach(entry.path, remove)) result.deleted += 1;
        else result.failed += 1;
      }
      return result;
    },
  };
}

/** The page's project store over the shell's file and path services. */
export const projectStore: ProjectStore = createProjectStore({ files: shellProjectFileSystem, projectsPath: () => readSetting("transcription.projectsPath") });
