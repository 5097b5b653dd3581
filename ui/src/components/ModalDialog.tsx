// The modal dialog frame every dialog of the interface uses: a dimmed, blurred overlay and a
// centred panel with a title, an optional description and a close cross. Escape, a press outside
// the panel and the cross all ask to close (through `onOpenChange(false)`); the focus then goes
// back to the control that opened the dialog.
import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";
import { useT } from "../i18n";
import { useFocusReturn } from "./focusReturn";
import { CloseIcon } from "./icons";
import "./theme.css";

export interface ModalDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  /** Extra class of the panel (a dialog that needs another width). */
  className?: string;
}

export function ModalDialog({ open, onOpenChange, title, description, children, className }: ModalDialogProps) {
  const t = useT();
  const returnFocus = useFocusReturn(open);
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="modal-overlay" />
        <Dialog.Content
          className={className ? `modal-panel ${className}` : "modal-panel"}
          onCloseAutoFocus={returnFocus}
          {...(description === undefined ? { "aria-describedby": undefined } : {})}
        >
          <div className="modal-header">
            <Dialog.Title className="modal-title">{title}</Dialog.Title>
            {description !== undefined && <Dialog.Description className="modal-description">{description}</Dialog.Description>}
          </div>
          {children}
          <Dialog.Close className="icon-button modal-close" aria-label={t("closeDialog")}>
            <CloseIcon size={16} />
          </Dialog.Close>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
