// The `link` member of the session: the page's one link controller, bound to the backend, the
// settings and the frame's toasts and dialogs. The home screen calls `switchToLinkTab` when the user
// picks the link panel; the panel shows and drives the rest.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { toast } from "sonner";
import { useErrorDialog } from "../components/errorDialogState";
import { useProgressToast } from "../components/ProgressToast";
import { showToast } from "../components/toasts";
import { t } from "../i18n";
import { readSetting, writeSetting } from "../settings/typedSetting";
import { errorText, getDeploymentSettings } from "../shell";
import {
  askWithButtons,
  cancelYtdlpDownload,
  downloadAudio,
  downloadFile,
  fileExists,
  getLatestYtdlpVersion,
  getTempPath,
  listenYtdlpProgress,
  ytdlpToolPath,
} from "../shell/downloadServices";
import { createLinkController, type LinkController, type LinkServices, type LinkSession, type UpdateOffer } from "./linkSession";
import { useSession } from "./SessionProvider";

/** What the controller reaches through the page's providers; refreshed on every render. */
interface PageParts {
  openInstallProgress(): void;
  closeProgress(): void;
  showError(log: string): void;
  queuePaths(paths: readonly string[]): Promise<void>;
}

const LINKS_SKIPPED_DURATION_MS = 10_000;

function showUpdateOffer(offer: UpdateOffer) {
  toast.info(t("ytdlpUpdateAvailable"), {
    description: offer.afterFailure
      ? t("ytdlpUpdateAfterFailure", { version: offer.version })
      : t("ytdlpUpdateAvailableInfo", { version: offer.version }),
    closeButton: true,
    action: { label: t("updateNow"), onClick: () => offer.install() },
    onDismiss: () => offer.decline(),
    onAutoClose: () => offer.decline(),
  });
}

function shellLinkServices(page: { current: PageParts | null }): LinkServices {
  const part = () => {
    if (!page.current) throw new Error("the link panel's page parts are not bound yet");
    return page.current;
  };
  return {
    toolPath: ytdlpToolPath,
    exists: fileExists,
    askInstall: () =>
      askWithButtons(t("askForInstallYtdlpMessage"), { title: t("askForInstallYtdlpTitle"), yes: t("installNow"), no: t("cancel") }),
    latestVersion: getLatestYtdlpVersion,
    releasesBase: async () => (await getDeploymentSettings()).releasesDownload,
    downloadFile,
    tempPath: getTempPath,
    downloadAudio,
    emitCancel: () => void cancelYtdlpDownload().catch((error) => console.error("could not cancel the download:", error)),
    listenProgress: listenYtdlpProgress,
    setting: readSetting,
    writeSetting,
    now: () => Date.now(),
    openInstallProgress: () => part().openInstallProgress(),
    closeProgress: () => part().closeProgress(),
    showError: (log) => part().showError(log),
    showUpdateOffer,
    showLinksSkipped: (failed, total) =>
      void showToast({
        kind: "warning",
        title: t("linksSkipped", { count: failed.length, total }),
        description: failed.join("\n"),
        duration: LINKS_SKIPPED_DURATION_MS,
      }),
    queuePaths: (paths) => part().queuePaths(paths),
    errorText,
    log: (message, error) => console.error(message, error === undefined ? "" : errorText(error)),
  };
}

const page: { current: PageParts | null } = { current: null };
let controller: LinkController | null = null;

function linkController(): LinkController {
  controller ??= createLinkController(shellLinkServices(page));
  return controller;
}

/** Drops the page's link controller (its progress listener too); the next use starts afresh. */
export function disposeLinkSession(): void {
  controller?.dispose();
  controller = null;
  page.current = null;
}

export function useLinkSession(): LinkSession {
  const { addPaths } = useSession();
  const { setErrorDialog } = useErrorDialog();
  const progress = useProgressToast();
  const { setMessage, setProgress, setOpen } = progress;
  const links = linkController();
  useEffect(() => {
    page.current = {
      openInstallProgress: () => {
        setMessage(t("downloadingYtdlp"));
        setProgress(null);
        setOpen(true);
      },
      closeProgress: () => setOpen(false),
      showError: (log) => setErrorDialog({ open: true, log }),
      queuePaths: (paths) => addPaths(paths, "url"),
    };
  }, [addPaths, setErrorDialog, setMessage, setProgress, setOpen]);
  const state = useSyncExternalStore(links.subscribe, links.state);
  return useMemo(() => links.session(state), [links, state]);
}
