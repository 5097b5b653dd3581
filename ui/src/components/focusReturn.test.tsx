import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { openerOf } from "./focusReturn";
import { ModalDialog } from "./ModalDialog";

describe("openerOf", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("is the focused control, or nothing when the page itself has the focus", () => {
    document.body.innerHTML = `<button id="plain">Export</button>`;
    expect(openerOf(document.getElementById("plain"))).toBe(document.getElementById("plain"));
    expect(openerOf(document.body)).toBeNull();
    expect(openerOf(null)).toBeNull();
  });

  it("is the control that opened the menu or pop-over holding the focused item, the outermost one for nested menus", () => {
    document.body.innerHTML = `
      <button id="trigger" aria-controls="menu">AI</button>
      <div id="menu" role="menu">
        <div role="menuitem" id="item">Customize summary</div>
        <div role="menuitem" id="sub-trigger" aria-controls="sub">More</div>
      </div>
      <div id="sub" role="menu"><div role="menuitem" id="sub-item">Deep</div></div>`;
    const trigger = document.getElementById("trigger");
    expect(openerOf(document.getElementById("item"))).toBe(trigger);
    expect(openerOf(document.getElementById("sub-item"))).toBe(trigger);
  });
});

function Page() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Export
      </button>
      <DropdownMenu.Root modal={false}>
        <DropdownMenu.Trigger>More</DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content>
            <DropdownMenu.Item onSelect={() => setOpen(true)}>Export this transcript</DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <ModalDialog open={open} onOpenChange={setOpen} title="Export">
        <button type="button" onClick={() => setOpen(false)}>
          Done
        </button>
      </ModalDialog>
    </>
  );
}

describe("a modal dialog", () => {
  it("gives the focus back to the button that opened it, whether closed by Escape or by a button", async () => {
    const user = userEvent.setup();
    render(<Page />);
    const opener = screen.getByRole("button", { name: "Export" });

    await user.click(opener);
    await screen.findByRole("dialog", { name: "Export" });
    await user.keyboard("{Escape}");
    await waitFor(() => expect(document.activeElement).toBe(opener));

    await user.keyboard("{Enter}");
    await user.click(await screen.findByRole("button", { name: "Done" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("opened from a menu item, gives the focus back to the menu's button", async () => {
    const user = userEvent.setup();
    render(<Page />);
    const menuButton = screen.getByRole("button", { name: "More" });
    menuButton.focus();
    await user.keyboard("{Enter}");
    await user.click(await screen.findByRole("menuitem", { name: "Export this transcript" }));
    await screen.findByRole("dialog", { name: "Export" });
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(menuButton));
  });
});

/** A page whose dialog the application raises itself, after the control that started the work went away. */
function RaisedDialogPage() {
  const [working, setWorking] = useState(true);
  const [open, setOpen] = useState(false);
  return (
    <main tabIndex={-1} aria-label="Content">
      {working ? (
        <button type="button" onClick={() => (setWorking(false), setOpen(true))}>
          Transcribe
        </button>
      ) : null}
      <ModalDialog open={open} onOpenChange={setOpen} title="Download failed">
        <p>The link could not be fetched.</p>
      </ModalDialog>
    </main>
  );
}

describe("a dialog whose opener is gone", () => {
  it("gives the focus to the main content, not to the page's start", async () => {
    const user = userEvent.setup();
    render(<RaisedDialogPage />);
    await user.click(screen.getByRole("button", { name: "Transcribe" }));
    await screen.findByRole("dialog", { name: "Download failed" });
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("main", { name: "Content" })));
  });
});
