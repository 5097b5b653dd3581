// The settings dialog and the parts other screens build their settings from: the row kinds, the
// searchable picker, the dialog's shared context (to open a sub-page) and the section table.
export { OPEN_SETTINGS_EVENT, openSettings, SettingsDialog } from "./SettingsDialog";
export {
  SettingsActionRow,
  SettingsGroup,
  SettingsIconButton,
  SettingsNote,
  SettingsRow,
  SettingsStackedRow,
  SettingsSwitch,
  useRowNames,
} from "./rows";
export { SearchablePicker } from "../../home/SearchablePicker";
export { filterPickerGroups, type PickerGroup, type PickerItem } from "../../home/pickerSearch";
export { useSettingsDialog, type SettingsDialogContextValue } from "./dialogContext";
export { SETTINGS_SECTIONS, SETTINGS_SUB_PAGES, type SectionEntry, type SubPageEntry } from "./sectionTable";
export type { SectionId, SubPageId } from "./navigation";
export { AutostartSwitch } from "./AutostartSwitch";
export { TRANSCRIPTS_CHANGED_EVENT } from "./TranscriptionSection";
