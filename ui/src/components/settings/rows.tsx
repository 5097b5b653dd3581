// The row kinds every settings section is built from. Each row names its control: a switch or
// select placed in a row takes the row's label as its accessible name and the description as its
// description, so sections only pass the texts once.
import * as SwitchPrimitive from "@radix-ui/react-switch";
import * as Tooltip from "@radix-ui/react-tooltip";
import { createContext, useContext, useId, type ReactNode } from "react";
import type { Icon } from "./icons";
import { actOnPress } from "./press";
import "../switch.css";

interface RowNames {
  labelId: string;
  descriptionId?: string;
}

const RowNamesContext = createContext<RowNames | null>(null);

/** The ids of the enclosing row's label and description, for controls that need them. */
export function useRowNames(): RowNames | null {
  return useContext(RowNamesContext);
}

export function SettingsGroup({
  title,
  description,
  children,
}: {
  title?: ReactNode;
  description?: ReactNode;
  children: ReactNode;
}) {
  const titleId = useId();
  return (
    <section className="settings-group" aria-labelledby={title ? titleId : undefined}>
      {title || description ? (
        <div className="settings-group-head">
          {title ? (
            <h3 id={titleId} className="settings-group-title">
              {title}
            </h3>
          ) : null}
          {description ? <p className="settings-group-description">{description}</p> : null}
        </div>
      ) : null}
      <div className="settings-card">{children}</div>
    </section>
  );
}

export function SettingsRow({
  label,
  description,
  fullDescription = false,
  children,
  labelTitle,
  labelClassName,
}: {
  label: ReactNode;
  description?: ReactNode;
  /** Show the whole description instead of cutting it after two lines. */
  fullDescription?: boolean;
  /** The controls at the row's end. */
  children?: ReactNode;
  /** A tooltip for the label (the full text of a label cut with an ellipsis). */
  labelTitle?: string;
  labelClassName?: string;
}) {
  const labelId = useId();
  const descriptionId = useId();
  const names: RowNames = { labelId, descriptionId: description ? descriptionId : undefined };
  return (
    <RowNamesContext.Provider value={names}>
      <div className="settings-row">
        <div className="settings-row-text">
          <div id={labelId} className={["settings-row-label", labelClassName].filter(Boolean).join(" ")} title={labelTitle}>
            {label}
          </div>
          {description ? (
            <div
              id={descriptionId}
              className={fullDescription ? "settings-row-description" : "settings-row-description settings-short-description"}
              title={!fullDescription && typeof description === "string" ? description : undefined}
            >
              {description}
            </div>
          ) : null}
        </div>
        {children ? <div className="settings-row-controls">{children}</div> : null}
      </div>
    </RowNamesContext.Provider>
  );
}

export function SettingsStackedRow({
  label,
  description,
  footer,
  children,
}: {
  label: ReactNode;
  description?: ReactNode;
  footer?: ReactNode;
  children: ReactNode;
}) {
  const labelId = useId();
  const descriptionId = useId();
  return (
    <RowNamesContext.Provider value={{ labelId, descriptionId: description ? descriptionId : undefined }}>
      <div className="settings-stacked-row">
        <div className="settings-row-text">
          <div id={labelId} className="settings-row-label">
            {label}
          </div>
          {description ? (
            <div id={descriptionId} className="settings-row-description">
              {description}
            </div>
          ) : null}
        </div>
        <div className="settings-stacked-control">{children}</div>
        {footer ? <div className="settings-stacked-footer">{footer}</div> : null}
      </div>
    </RowNamesContext.Provider>
  );
}

export function SettingsNote({ children }: { children: ReactNode }) {
  return <p className="settings-note">{children}</p>;
}

/**
 * A whole row that is one button. It acts when the mouse button goes down, or, with
 * `actOn="click"`, on a completed click (the rows that delete or reset).
 */
export function SettingsActionRow({
  label,
  description,
  icon: RowIcon,
  destructive = false,
  actOn = "press",
  disabled = false,
  onAct,
}: {
  label: ReactNode;
  description?: ReactNode;
  icon?: Icon;
  destructive?: boolean;
  actOn?: "press" | "click";
  disabled?: boolean;
  onAct: () => void;
}) {
  const labelId = useId();
  const descriptionId = useId();
  const handlers = actOn === "press" ? actOnPress(onAct) : { onClick: onAct };
  return (
    <button
      type="button"
      className={destructive ? "settings-action-row settings-destructive" : "settings-action-row"}
      disabled={disabled}
      // Named with all it shows, the description included, so that speaking what is seen finds it.
      aria-labelledby={description ? `${labelId} ${descriptionId}` : labelId}
      {...handlers}
    >
      <span className="settings-row-text">
        <span id={labelId} className="settings-row-label">
          {label}
        </span>
        {/* Keeps label and description apart in the row's text (not drawn between flex items). */}
        {description ? " " : null}
        {description ? (
          <span id={descriptionId} className="settings-row-description settings-short-description">
            {description}
          </span>
        ) : null}
      </span>
      {RowIcon ? <RowIcon size={16} className="settings-action-icon" /> : null}
    </button>
  );
}

/** A borderless 36 px icon button whose label is also its tooltip. */
export function SettingsIconButton({
  label,
  icon: ButtonIcon,
  onClick,
  disabled,
}: {
  label: string;
  icon: Icon;
  onClick: () => void;
  disabled?: boolean;
}) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <button type="button" className="icon-button settings-icon-button" aria-label={label} onClick={onClick} disabled={disabled}>
          <ButtonIcon size={16} />
        </button>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content className="tooltip settings-tooltip" sideOffset={6}>
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

/**
 * A two-state switch. Inside a row it is named by the row's label and described by its
 * description; `label` names it where it stands alone.
 */
export function SettingsSwitch({
  checked,
  onCheckedChange,
  disabled = false,
  label,
}: {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
  label?: string;
}) {
  const names = useRowNames();
  return (
    <SwitchPrimitive.Root
      className="toggle-switch"
      checked={checked}
      onCheckedChange={onCheckedChange}
      disabled={disabled}
      aria-label={label}
      aria-labelledby={label ? undefined : names?.labelId}
      aria-describedby={names?.descriptionId}
    >
      <SwitchPrimitive.Thumb className="toggle-switch-thumb" />
    </SwitchPrimitive.Root>
  );
}
