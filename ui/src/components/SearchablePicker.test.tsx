import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { SearchablePicker } from "./SearchablePicker";

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const items = [
  { code: "de", label: "Deutsch", keywords: ["german"] },
  { code: "en", label: "English", keywords: ["english"] },
  { code: "es", label: "Español", keywords: ["spanish"] },
];

function Picker() {
  const [value, setValue] = useState("en");
  const label = items.find((i) => i.code === value)?.label ?? "Select";
  return (
    <SearchablePicker value={value} onSelect={setValue} groups={[{ items }]} triggerLabel={label} ariaLabel="Language" emptyLabel="No matches" />
  );
}

/** The closed picker: named "Language" followed by what it shows. */
const trigger = () => screen.getByRole("button", { name: /^Language, / });

async function openPicker() {
  await userEvent.click(trigger());
  return screen.getByRole("combobox", { name: "Language" });
}

describe("searchable picker", () => {
  it.each([
    ["{ArrowDown}{Enter}", "English"],
    ["{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{Enter}", "Español"],
    ["{ArrowDown}{ArrowUp}{ArrowUp}{Enter}", "Deutsch"],
    ["{Enter}", "Deutsch"],
    ["germ{Enter}", "Deutsch"],
    ["SPA{Enter}", "Español"],
    // A changed query puts the highlight back on the first item left.
    ["{ArrowDown}l{Enter}", "English"],
    ["{ArrowDown}{ArrowDown}x{Backspace}{Enter}", "Deutsch"],
  ])("keys %s choose %s", async (keys, chosen) => {
    render(<Picker />);
    await openPicker();
    await userEvent.keyboard(keys);
    expect(trigger()).toHaveTextContent(chosen);
    expect(trigger()).toHaveAccessibleName(`Language, ${chosen}`);
    expect(trigger()).toHaveFocus();
  });

  it("marks the chosen item and shows the empty text when nothing matches", async () => {
    render(<Picker />);
    await openPicker();
    expect(screen.getByRole("option", { name: "English" })).toHaveAttribute("aria-selected", "true");
    await userEvent.keyboard("klingon");
    expect(screen.queryAllByRole("option")).toEqual([]);
    expect(screen.getByText("No matches")).toBeInTheDocument();
  });

  it("Escape closes without choosing and clears the search", async () => {
    render(<Picker />);
    await openPicker();
    await userEvent.keyboard("deu{Escape}");
    expect(trigger()).toHaveTextContent("English");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    await openPicker();
    expect(screen.getByRole("combobox", { name: "Language" })).toHaveValue("");
  });

  it("a click on an item chooses it", async () => {
    render(<Picker />);
    await openPicker();
    await userEvent.click(screen.getByRole("option", { name: "Español" }));
    expect(trigger()).toHaveTextContent("Español");
  });

  it("opens as a plain search field and hands a held query to its owner", async () => {
    const typed: string[] = [];
    function Held() {
      const [query, setQuery] = useState("");
      return (
        <SearchablePicker
          value="en"
          onSelect={() => {}}
          groups={[{ label: "Languages", items: [...items, { code: "xx", label: "Nowhere", globe: true }] }]}
          triggerLabel="English"
          ariaLabel="Language"
          query={query}
          onQueryChange={(next) => {
            typed.push(next);
            setQuery(next);
          }}
        />
      );
    }
    render(<Held />);
    const field = await openPicker();
    for (const [name, value] of [["autocomplete", "off"], ["autocorrect", "off"], ["autocapitalize", "off"], ["spellcheck", "false"], ["placeholder", "English"]]) {
      expect(field).toHaveAttribute(name, value);
    }
    expect(screen.getByRole("group", { name: "Languages" })).toBeInTheDocument();
    await userEvent.keyboard("zz");
    expect(typed).toEqual(["z", "zz"]);
    expect(screen.getByText("No matches")).toBeInTheDocument();
  });
});
