// Searching and moving through a searchable picker's items, and the flag each one shows.
import { languageFlag } from "../i18n/languageFlags";

export interface PickerItem {
  /** The value selected. */
  code: string;
  label: string;
  /** Further texts a search matches. */
  keywords?: readonly string[];
  /** A flag emoji given directly; otherwise the flag is looked up by `flagCode` and `flagName`. */
  flag?: string;
  flagCode?: string;
  flagName?: string;
  /** Shows a globe instead of any flag. */
  globe?: boolean;
  /** Shown in medium weight. */
  emphasis?: boolean;
}

export interface PickerGroup {
  label?: string;
  items: readonly PickerItem[];
}

/**
 * The items whose label, code or a keyword contains the query (trimmed, any letter case); an
 * empty query keeps everything. Groups left without items are dropped.
 */
export function filterPickerGroups(groups: readonly PickerGroup[], query: string): PickerGroup[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return groups.filter((g) => g.items.length > 0);
  const matches = (item: PickerItem) =>
    [item.label, item.code, ...(item.keywords ?? [])].some((text) => text.toLowerCase().includes(needle));
  return groups.map((g) => ({ ...g, items: g.items.filter(matches) })).filter((g) => g.items.length > 0);
}

/** Moves a highlight by one step, stopping at both ends; -1 means nothing highlighted yet. */
export function moveHighlight(current: number, step: 1 | -1, count: number): number {
  if (count === 0) return -1;
  if (current < 0) return step === 1 ? 0 : 0;
  return Math.min(count - 1, Math.max(0, current + step));
}

/**
 * The flag of an item: the given one, else the table's flag of its flag code (or its code), else of
 * its flag name; undefined means a globe stands in.
 */
export function pickerItemFlag(item: PickerItem): string | undefined {
  if (item.globe) return undefined;
  if (item.flag) return item.flag;
  return languageFlag(item.flagCode ?? item.code, item.flagName);
}
