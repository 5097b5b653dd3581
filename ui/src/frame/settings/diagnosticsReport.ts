// "Report Issue" from the settings: the new-issue form opened with the diagnostics as its text.
import { getCommitHash } from "../../shell/commands";
import { appName, appVersion, getLogs, openUrl, osArch, osPlatform, osType, osVersion } from "../../shell/frameServices";
import { bugReportLink } from "../bugReport";
import { buildDiagnosticsText } from "../diagnostics";

export async function reportIssueWithDiagnostics(formAddress: string): Promise<void> {
  const text = await buildDiagnosticsText({
    appName,
    appVersion,
    commitHash: getCommitHash,
    arch: osArch,
    platform: osPlatform,
    osVersion,
    osType,
    todaysLog: getLogs,
  });
  const link = bugReportLink(formAddress, text);
  if (!link) return;
  await openUrl(link).catch((error) => console.error("failed to open the issue form:", error));
}
