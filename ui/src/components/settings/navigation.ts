// Where the settings dialog stands: which section is shown and which sub-page, if any, is in front.
// The sections and sub-pages that exist are tables; the ones whose content is available right now
// are passed in, so a section whose screen is not part of this build simply does not appear.

export type SectionId = "general" | "privacy" | "transcription" | "recording" | "ai" | "advanced";
export type SubPageId = "auto-export" | "ai-summary" | "ai-dictation";

/** The sections in navigation order, each in one of three navigation groups. */
export const SECTION_ORDER: readonly { id: SectionId; group: 0 | 1 | 2 }[] = [
  { id: "general", group: 0 },
  { id: "privacy", group: 0 },
  { id: "transcription", group: 1 },
  { id: "recording", group: 1 },
  { id: "ai", group: 1 },
  { id: "advanced", group: 2 },
];

/** Every sub-page belongs to one section. */
export const SUB_PAGE_PARENT: Readonly<Record<SubPageId, SectionId>> = {
  "auto-export": "transcription",
  "ai-summary": "ai",
  "ai-dictation": "ai",
};

export interface Availability {
  sections: ReadonlySet<SectionId>;
  subPages: ReadonlySet<SubPageId>;
}

export interface NavigationState {
  section: SectionId;
  subPage: SubPageId | null;
  /** True when the last change opened or closed a sub-page: only those changes animate. */
  animate: boolean;
}

function isSectionId(value: unknown, available: Availability): value is SectionId {
  return typeof value === "string" && available.sections.has(value as SectionId);
}

function isSubPageId(value: unknown, available: Availability): value is SubPageId {
  return (
    typeof value === "string" &&
    Object.hasOwn(SUB_PAGE_PARENT, value) &&
    available.subPages.has(value as SubPageId) &&
    available.sections.has(SUB_PAGE_PARENT[value as SubPageId])
  );
}

/**
 * The state the dialog opens in for the target of "zuvo:open-settings": a sub-page opens its
 * section with the sub-page in front, a section opens that section, anything else opens general.
 */
export function openAt(target: unknown, available: Availability): NavigationState {
  if (isSubPageId(target, available)) return { section: SUB_PAGE_PARENT[target], subPage: target, animate: false };
  if (isSectionId(target, available)) return { section: target, subPage: null, animate: false };
  return { section: "general", subPage: null, animate: false };
}

export type NavigationAction =
  | { type: "choose-section"; section: SectionId }
  | { type: "open-sub-page"; subPage: SubPageId }
  | { type: "close-sub-page" };

export function navigate(state: NavigationState, action: NavigationAction, available: Availability): NavigationState {
  switch (action.type) {
    case "choose-section":
      if (!isSectionId(action.section, available)) return state;
      return { section: action.section, subPage: null, animate: false };
    case "open-sub-page":
      if (!isSubPageId(action.subPage, available)) return state;
      return { section: SUB_PAGE_PARENT[action.subPage], subPage: action.subPage, animate: true };
    case "close-sub-page":
      if (state.subPage === null) return state;
      return { section: state.section, subPage: null, animate: true };
  }
}

/** The sections to list, split into their navigation groups (empty groups left out). */
export function navigationGroups(available: Availability): SectionId[][] {
  const groups: SectionId[][] = [[], [], []];
  for (const { id, group } of SECTION_ORDER) if (available.sections.has(id)) groups[group].push(id);
  return groups.filter((g) => g.length > 0);
}
