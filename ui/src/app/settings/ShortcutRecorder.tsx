// A control that records a key chord: a button showing the accelerator as key caps; clicking it
// opens a popover and captures the next chord typed anywhere in the window.
import * as Popover from "@radix-ui/react-popover";
import { Fragment, useEffect, useState } from "react";
import { useT } from "../../i18n";
import {
  captureKeyDown,
  captureKeyUp,
  keyCapLabel,
  POPULAR_SHORTCUTS,
  recorderDisplay,
  showsResetButton,
} from "../../home/shortcutKeys";
import { ResetIcon } from "../../components/settings/icons";
import { SettingsIconButton } from "../../components/settings/rows";

const KeyboardIcon = () => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.75" aria-hidden="true">
    <rect x="2" y="6" width="20" height="12" rx="2" />
    <path d="M6 10h.01M10 10h.01M14 10h.01M18 10h.01M7 14h10" />
  </svg>
);

export function ShortcutRecorder({
  value,
  onChange,
  defaultValue,
  onCapturingChange,
}: {
  value: string;
  onChange: (accelerator: string) => void;
  defaultValue?: string;
  onCapturingChange?: (capturing: boolean) => void;
}) {
  const t = useT();
  const [capturing, setCapturing] = useState(false);
  const [held, setHeld] = useState<string[]>([]);

  const stopCapturing = () => {
    setCapturing(false);
    setHeld([]);
  };

  useEffect(() => {
    onCapturingChange?.(capturing);
  }, [capturing, onCapturingChange]);
  useEffect(() => () => onCapturingChange?.(false), [onCapturingChange]);

  // While capturing, every key goes to the recorder first and nowhere else.
  useEffect(() => {
    if (!capturing) return;
    const onKeyDown = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      const step = captureKeyDown(event);
      if (step.kind === "cancel") stopCapturing();
      else if (step.kind === "show") setHeld(step.parts);
      else {
        onChange(step.accelerator);
        stopCapturing();
      }
    };
    const onKeyUp = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      setHeld(captureKeyUp(event));
    };
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
    };
  }, [capturing, onChange]);

  const shown = recorderDisplay(capturing, held, value);
  // The name holds what the button shows: the key caps, or the message in their place.
  const shownText = "parts" in shown ? shown.parts.map(keyCapLabel).join(" ") : t(shown.message);
  const choose = (accelerator: string) => {
    onChange(accelerator);
    stopCapturing();
  };

  return (
    <div className="shortcut-recorder">
      <Popover.Root
        open={capturing}
        onOpenChange={(open) => {
          if (open) setCapturing(true);
          else stopCapturing();
        }}
      >
        <Popover.Trigger asChild>
          <button
            type="button"
            className="shortcut-recorder-button"
            aria-label={`${t("changeShortcut")}, ${shownText}`}
            dir="ltr"
            style={{ width: 188 }}
          >
            {"parts" in shown
              ? shown.parts.map((part, index) => (
                  <Fragment key={`${index}-${part}`}>
                    {/* A space between the caps (not drawn between flex items) keeps the keys apart in the text. */}
                    {index > 0 ? " " : null}
                    <kbd className="shortcut-key-cap">{keyCapLabel(part)}</kbd>
                  </Fragment>
                ))
              : t(shown.message)}
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content
            className="shortcut-recorder-popover"
            align="end"
            sideOffset={6}
            style={{ width: "16rem" }}
            aria-label={t("changeShortcut")}
          >
            <p className="shortcut-recorder-prompt">
              <KeyboardIcon /> {t("pressShortcutKeys")}
            </p>
            <p className="shortcut-recorder-hint">{t("shortcutNeedsModifier")}</p>
            <h4 className="shortcut-recorder-heading">{t("popular")}</h4>
            <div className="shortcut-recorder-popular">
              {POPULAR_SHORTCUTS.map((accelerator) => (
                <button
                  key={accelerator}
                  type="button"
                  className="shortcut-chip"
                  aria-pressed={accelerator === value}
                  dir="ltr"
                  onClick={() => choose(accelerator)}
                >
                  {accelerator.split("+").map(keyCapLabel).join(" + ")}
                </button>
              ))}
            </div>
            {defaultValue !== undefined && value !== defaultValue ? (
              <button type="button" className="shortcut-recorder-reset" onClick={() => choose(defaultValue)}>
                <ResetIcon size={14} /> {t("resetToDefault")}
              </button>
            ) : null}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      {showsResetButton(value, defaultValue, capturing) && defaultValue !== undefined ? (
        <SettingsIconButton label={t("resetToDefault")} icon={ResetIcon} onClick={() => onChange(defaultValue)} />
      ) : null}
    </div>
  );
}
