// The tray icon's side in the page: it exists while "close to tray" is on, and its three menu
// items speak the interface language.
import type { MessageKey } from "../../i18n";
import type { TrayLabels } from "../../shell/frameServices";
import { errorText } from "../../shell/errors";

export function trayLabels(translate: (key: MessageKey) => string): TrayLabels {
  return { show: translate("trayShow"), hide: translate("trayHide"), quit: translate("trayQuit") };
}

/**
 * Hands the tray state to the backend. Failures are only logged: the browser front end has no
 * notification area at all, which is expected there and logged quietly.
 */
export async function syncTray(
  enabled: boolean,
  labels: TrayLabels,
  setTray: (enabled: boolean, labels: TrayLabels) => Promise<unknown>,
): Promise<void> {
  try {
    await setTray(enabled, labels);
  } catch (err) {
    if (/no notification area/i.test(errorText(err))) console.info("tray not available here:", errorText(err));
    else console.error("failed to update the tray:", err);
  }
}
