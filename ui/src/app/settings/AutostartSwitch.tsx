// "Launch at startup": a switch that mirrors the shell's autostart service instead of a setting.
// After every change it shows what the service then reports, so it always ends on the real state.
import { useEffect, useRef, useState } from "react";
import { useT } from "../../i18n";
import { showToast } from "../../components/toasts";
import { errorText } from "../../shell/errors";
import { disableAutostart, enableAutostart, isAutostartEnabled } from "../../shell/settingsServices";
import { SettingsSwitch } from "../../components/settings/rows";

export interface AutostartService {
  isEnabled(): Promise<boolean>;
  enable(): Promise<unknown>;
  disable(): Promise<unknown>;
}

export const shellAutostart: AutostartService = {
  isEnabled: isAutostartEnabled,
  enable: enableAutostart,
  disable: disableAutostart,
};

async function readState(service: AutostartService): Promise<boolean> {
  try {
    return (await service.isEnabled()) === true;
  } catch (error) {
    console.error("failed to read autostart state", error);
    return false;
  }
}

export function AutostartSwitch({ service = shellAutostart }: { service?: AutostartService }) {
  const t = useT();
  const [enabled, setEnabled] = useState(false);
  const [busy, setBusy] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    void readState(service).then((state) => {
      if (mounted.current) setEnabled(state);
    });
    return () => {
      mounted.current = false;
    };
  }, [service]);

  const change = async (wanted: boolean) => {
    setBusy(true);
    try {
      await (wanted ? service.enable() : service.disable());
    } catch (error) {
      const key = wanted ? "couldNotEnableLaunchAtStartup" : "couldNotDisableLaunchAtStartup";
      showToast({ kind: "error", title: t(key, { error: errorText(error) }) });
    }
    const state = await readState(service);
    if (!mounted.current) return;
    setEnabled(state);
    setBusy(false);
  };

  return <SettingsSwitch checked={enabled} disabled={busy} onCheckedChange={(wanted) => void change(wanted)} />;
}
