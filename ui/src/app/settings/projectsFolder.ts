// The projects folder as the settings dialog shows it. Listing and deleting projects belong to the
// project store (ui/src/projects/projectStore.ts), which alone reads and writes projects.

/** The folder in effect: the stored setting, else the default folder (blank counts as not set). */
export function projectsFolderInEffect(projectsPath: unknown, defaultFolder: string): string {
  return typeof projectsPath === "string" && projectsPath.trim() !== "" ? projectsPath : defaultFolder;
}
