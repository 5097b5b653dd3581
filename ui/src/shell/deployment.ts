// The deployment settings the page needs at run time (model providers' addresses, where problem
// reports open, the product's pages), as the backend read them at start: its build defaults with
// the environment's overrides applied. One build so serves every deployment, and tests point the
// addresses at loopback peers. Keys are never among them: they live in the credential store
// (see secrets.ts).
import { callService } from "./services";

/**
 * Each member is the setting's text, or null when the deployment does not set it. A feature whose
 * setting is null fails with an error naming the setting (the name in the comment); a link whose
 * address is null is not shown.
 */
export interface DeploymentSettings {
  /** LEXORA_CLAUDE_BASE: the Anthropic Messages address. */
  claudeBase: string | null;
  /** LEXORA_OPENAI_BASE: the public OpenAI-compatible v1 base. */
  openaiBase: string | null;
  /** LEXORA_RELEASES_DOWNLOAD: the base of the yt-dlp release downloads. */
  releasesDownload: string | null;
  /** LEXORA_BUG_REPORT_URL: the new-issue address a problem report opens. */
  bugReportUrl: string | null;
  /** LEXORA_BUG_REPORT_ASSIGNEE: the account a problem report is assigned to. */
  bugReportAssignee: string | null;
  /** LEXORA_WEBSITE_URL: the product's website. */
  websiteUrl: string | null;
  /** LEXORA_RELEASES_PAGE_URL: the product's release notes. */
  releasesPageUrl: string | null;
  /** LEXORA_FORUM_URL: the product's forum. */
  forumUrl: string | null;
  /** LEXORA_COMMUNITY_URL: the product's community chat. */
  communityUrl: string | null;
  /** LEXORA_UPDATE_URL: the update feed. */
  updateUrl: string | null;
}

/** The settings' environment variable names, by member (for error messages). */
export const DEPLOYMENT_SETTING_NAMES: Readonly<Record<keyof DeploymentSettings, string>> = {
  claudeBase: "LEXORA_CLAUDE_BASE",
  openaiBase: "LEXORA_OPENAI_BASE",
  releasesDownload: "LEXORA_RELEASES_DOWNLOAD",
  bugReportUrl: "LEXORA_BUG_REPORT_URL",
  bugReportAssignee: "LEXORA_BUG_REPORT_ASSIGNEE",
  websiteUrl: "LEXORA_WEBSITE_URL",
  releasesPageUrl: "LEXORA_RELEASES_PAGE_URL",
  forumUrl: "LEXORA_FORUM_URL",
  communityUrl: "LEXORA_COMMUNITY_URL",
  updateUrl: "LEXORA_UPDATE_URL",
};

/** Reads the record from the backend (both windows may). */
export function getDeploymentSettings(): Promise<DeploymentSettings> {
  return callService<DeploymentSettings>("app", "deployment_settings");
}
