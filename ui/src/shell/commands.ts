// Typed wrappers of the backend's commands. Argument keys are camelCase, as the backend reads them.
import { pageBridge } from "./page";

/** The short commit hash the application was built from. */
export function getCommitHash(): Promise<string> {
  return pageBridge().invoke<string>("get_commit_hash");
}
