// A select with a search field: closed it is a button showing the chosen item; open, the same
// place becomes a text field that filters the list below it. Arrow keys move the highlight,
// Enter chooses, Escape closes. The query may be held by the caller (`query`/`onQueryChange`).
import * as Popover from "@radix-ui/react-popover";
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useT } from "../i18n";
import { CheckIcon, ChevronDownIcon, GlobeIcon } from "./settings/icons";
import "./picker.css";
import { filterPickerGroups, moveHighlight, pickerItemFlag, type PickerGroup, type PickerItem } from "./pickerSearch";

export function SearchablePicker({
  value,
  onSelect,
  groups,
  triggerLabel,
  ariaLabel,
  emptyLabel,
  className,
  query: heldQuery,
  onQueryChange,
  variant = "default",
  capitalize = false,
}: {
  value: string;
  onSelect: (code: string) => void;
  groups: readonly PickerGroup[];
  triggerLabel: string;
  ariaLabel: string;
  /** Shown when nothing matches; "No matches" by default. */
  emptyLabel?: string;
  className?: string;
  query?: string;
  onQueryChange?: (query: string) => void;
  variant?: "default" | "prominent";
  /** Shows the first letter of every word in capitals. */
  capitalize?: boolean;
}) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [ownQuery, setOwnQuery] = useState("");
  const query = heldQuery ?? ownQuery;
  const setQuery = (next: string) => {
    setOwnQuery(next);
    onQueryChange?.(next);
  };
  const [highlight, setHighlight] = useState(0);
  const anchorRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const restoreFocus = useRef(false);
  const listId = useId();

  const shown = useMemo(() => filterPickerGroups(groups, query), [groups, query]);
  const items: PickerItem[] = useMemo(() => shown.flatMap((g) => g.items), [shown]);

  const changeOpen = (next: boolean) => {
    setOpen(next);
    if (query !== "") setQuery("");
    setHighlight(0);
    if (!next) restoreFocus.current = true;
  };

  useEffect(() => {
    if (!open && restoreFocus.current) {
      restoreFocus.current = false;
      triggerRef.current?.focus();
    }
  }, [open]);

  useLayoutEffect(() => {
    if (!open) return;
    const option = listRef.current?.querySelector<HTMLElement>(`[data-index="${highlight}"]`);
    option?.scrollIntoView?.({ block: "nearest" });
  }, [open, highlight]);

  const choose = (item: PickerItem | undefined) => {
    if (!item) return;
    onSelect(item.code);
    changeOpen(false);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((h) => moveHighlight(h, event.key === "ArrowDown" ? 1 : -1, items.length));
    } else if (event.key === "Enter") {
      event.preventDefault();
      choose(items[highlight] ?? items[0]);
    }
  };

  let index = 0;
  return (
    <Popover.Root open={open} onOpenChange={changeOpen}>
      <Popover.Anchor asChild>
        <div
          ref={anchorRef}
          className={["searchable-picker", className].filter(Boolean).join(" ")}
          data-variant={variant}
          data-capitalize={capitalize ? "" : undefined}
        >
          <GlobeIcon size={14} className="searchable-picker-globe" />
          {open ? (
            <input
              className="searchable-picker-field"
              role="combobox"
              aria-label={ariaLabel}
              aria-expanded="true"
              aria-controls={listId}
              aria-autocomplete="list"
              aria-activedescendant={items.length > 0 ? `${listId}-${highlight}` : undefined}
              autoFocus
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="off"
              spellCheck={false}
              placeholder={triggerLabel}
              value={query}
              onChange={(e) => {
                setQuery(e.target.value);
                setHighlight(0);
              }}
              onKeyDown={onKeyDown}
            />
          ) : (
            <button
              ref={triggerRef}
              type="button"
              className="searchable-picker-trigger"
              // Named with what it shows, so that a spoken "click English" finds it.
              aria-label={`${ariaLabel}, ${triggerLabel}`}
              aria-haspopup="listbox"
              aria-expanded="false"
              onClick={() => changeOpen(true)}
            >
              <span className="searchable-picker-text">{triggerLabel}</span>
            </button>
          )}
          <ChevronDownIcon size={14} className="searchable-picker-chevron" />
        </div>
      </Popover.Anchor>
      <Popover.Portal>
        <Popover.Content
          className="searchable-picker-popover"
          data-variant={variant}
          data-capitalize={capitalize ? "" : undefined}
          align="start"
          sideOffset={4}
          aria-label={ariaLabel}
          onOpenAutoFocus={(e) => e.preventDefault()}
          onCloseAutoFocus={(e) => e.preventDefault()}
          onInteractOutside={(e) => {
            // The search field sits outside the popover; pressing it must not close the list.
            if (anchorRef.current?.contains(e.target as Node)) e.preventDefault();
          }}
        >
          <div ref={listRef} id={listId} role="listbox" aria-label={ariaLabel} className="searchable-picker-list">
            {items.length === 0 ? <div className="searchable-picker-empty">{emptyLabel ?? t("noMatches")}</div> : null}
            {shown.map((group, g) => (
              <div key={group.label ?? g} role="group" aria-label={group.label}>
                {group.label ? <div className="searchable-picker-heading">{group.label}</div> : null}
                {group.items.map((item) => {
                  const i = index++;
                  const flag = pickerItemFlag(item);
                  return (
                    <div
                      key={item.code}
                      id={`${listId}-${i}`}
                      data-index={i}
                      role="option"
                      aria-selected={item.code === value}
                      data-highlighted={i === highlight ? "" : undefined}
                      className="searchable-picker-option"
                      data-emphasis={item.emphasis ? "" : undefined}
                      onMouseMove={() => setHighlight(i)}
                      onMouseDown={(e) => e.preventDefault()}
                      onClick={() => choose(item)}
                    >
                      <span className="searchable-picker-flag" aria-hidden="true">
                        {flag ?? <GlobeIcon size={14} />}
                      </span>
                      <span className="searchable-picker-text">{item.label}</span>
                      {item.code === value ? <CheckIcon size={14} className="searchable-picker-check" /> : null}
                    </div>
                  );
                })}
              </div>
            ))}
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
