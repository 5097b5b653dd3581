// Where a running recording's controls show, the devices that have given no audio for a while (a
// muted or stuck microphone, say), while the others go on recording. A polite status: screen
// readers say it when it comes, without taking the focus. Nothing while every device delivers,
// and gone once the named ones deliver again.
import { useT } from "../i18n";
import { useRecorder } from "./RecorderProvider";
import { PoliteStatus } from "./PoliteStatus";
import "./recordPanel.css";

/** The status for `names`, the devices that give no audio; nothing when there are none. */
export function SilentDevicesStatus({ names, className }: { names: readonly string[]; className: string }) {
  const t = useT();
  if (names.length === 0) return null;
  return <PoliteStatus text={t("recordNoAudioFrom", { names: names.join(", ") })} className={className} />;
}

/** The status of the page's recorder. */
export function SilentDevices({ className }: { className: string }) {
  const { silentDevices } = useRecorder();
  return <SilentDevicesStatus names={silentDevices} className={className} />;
}
