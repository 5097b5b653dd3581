// The backend command that proposes where the media player saves a copy of the media.
import { pageBridge } from "./page";

/** The backend's proposal for where a copy of `srcPath` with the extension `targetExt` goes (its `path`). */
export async function getSavePath(srcPath: string, targetExt: string): Promise<string> {
  const answer = await pageBridge().invoke<unknown>("get_save_path", { srcPath, targetExt });
  const path = typeof answer === "object" && answer !== null ? (answer as { path?: unknown }).path : undefined;
  if (typeof path !== "string" || path === "") throw new Error(`get_save_path answered no path: ${JSON.stringify(answer)}`);
  return path;
}
