// The projects folder as the settings dialog sees it: which folder is in effect, how many projects
// it holds, and deleting them all. A project is a folder directly in the projects folder that holds
// "transcript.zuvo.json", or an older flat file "*.zuvo.json" lying directly in it. Deletion only
// ever removes those entries: never the projects folder itself, nothing else in it, nothing outside.

export const PROJECT_METADATA_FILE = "transcript.zuvo.json";
export const LEGACY_PROJECT_SUFFIX = ".zuvo.json";

export interface FolderEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
}

/** The file operations this module needs (the shell's file-system service in the application). */
export interface ProjectsFileSystem {
  readDir(path: string): Promise<FolderEntry[]>;
  exists(path: string): Promise<boolean>;
  /** Removes a file, or a folder with everything in it. */
  remove(path: string, options: { recursive: boolean }): Promise<void>;
}

export interface ListedProject {
  /** The metadata file's path. */
  path: string;
  /** What a deletion removes: the project's folder, or the flat file itself. */
  removes: string;
  kind: "folder" | "file";
}

/** The folder in effect: the stored setting, else the default folder (blank counts as not set). */
export function projectsFolderInEffect(projectsPath: unknown, defaultFolder: string): string {
  return typeof projectsPath === "string" && projectsPath.trim() !== "" ? projectsPath : defaultFolder;
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
}

/** A folder entry's name that can only ever name something directly inside the folder. */
function isPlainName(name: string): boolean {
  return name !== "" && name !== "." && name !== ".." && !name.includes("/") && !name.includes("\0");
}

/** The projects in a folder; [] when the folder is missing or can't be read. Opens no file. */
export async function listProjects(fs: ProjectsFileSystem, folder: string): Promise<ListedProject[]> {
  if (folder.trim() === "") return [];
  try {
    if (!(await fs.exists(folder))) return [];
    const projects: ListedProject[] = [];
    for (const entry of await fs.readDir(folder)) {
      if (!isPlainName(entry.name)) continue;
      const entryPath = joinPath(folder, entry.name);
      if (entry.isDirectory) {
        const metadata = joinPath(entryPath, PROJECT_METADATA_FILE);
        if (await fs.exists(metadata)) projects.push({ path: metadata, removes: entryPath, kind: "folder" });
      } else if (entry.isFile && entry.name.endsWith(LEGACY_PROJECT_SUFFIX)) {
        projects.push({ path: entryPath, removes: entryPath, kind: "file" });
      }
    }
    return projects;
  } catch (error) {
    console.warn("failed to list transcripts:", folder, error);
    return [];
  }
}

export interface DeleteAllResult {
  deleted: number;
  failed: number;
}

/** Deletes every listed project, one after the other, counting successes and failures. */
export async function deleteAllProjects(fs: ProjectsFileSystem, folder: string): Promise<DeleteAllResult> {
  const result: DeleteAllResult = { deleted: 0, failed: 0 };
  for (const project of await listProjects(fs, folder)) {
    try {
      await fs.remove(project.removes, { recursive: project.kind === "folder" });
      result.deleted += 1;
    } catch (error) {
      console.warn("failed to delete transcript:", project.path, error);
      result.failed += 1;
    }
  }
  return result;
}
