// The sections and sub-pages of the settings dialog: label, icon and content of each. An entry
// without content is not offered yet; its screen is added here when it exists.
import type { ComponentType } from "react";
import type { MessageKey } from "../../i18n";
import { AiSettingsSection } from "../../ai/settings/AiSettingsSection";
import { AiDictationPage, AiSummaryPage } from "../../ai/settings/AiTaskPage";
import { AdvancedSection } from "./AdvancedSection";
import { AutoExportPage } from "./AutoExportPage";
import { GeneralSection } from "./GeneralSection";
import { GlobeIcon, MicIcon, ShieldCheckIcon, SlidersIcon, SparklesIcon, WrenchIcon, type Icon } from "../../components/settings/icons";
import type { Availability, SectionId, SubPageId } from "../../components/settings/navigation";
import { PrivacySection } from "./PrivacySection";
import { RecordingSettingsSection } from "./RecordingSection";
import { TranscriptionSection } from "./TranscriptionSection";

export interface SectionEntry {
  label: MessageKey;
  icon: Icon;
  Content: ComponentType | null;
}

export interface SubPageEntry {
  title: MessageKey;
  Content: ComponentType | null;
}

export type SectionTable = Readonly<Record<SectionId, SectionEntry>>;
export type SubPageTable = Readonly<Record<SubPageId, SubPageEntry>>;

export const SETTINGS_SECTIONS: SectionTable = {
  general: { label: "general", icon: GlobeIcon, Content: GeneralSection },
  privacy: { label: "privacy", icon: ShieldCheckIcon, Content: PrivacySection },
  transcription: { label: "transcription", icon: SlidersIcon, Content: TranscriptionSection },
  recording: { label: "recordingSettings", icon: MicIcon, Content: RecordingSettingsSection },
  ai: { label: "aiSection", icon: SparklesIcon, Content: AiSettingsSection },
  advanced: { label: "advanced", icon: WrenchIcon, Content: AdvancedSection },
};

export const SETTINGS_SUB_PAGES: SubPageTable = {
  "auto-export": { title: "autoExport", Content: AutoExportPage },
  "ai-summary": { title: "aiSummaryTask", Content: AiSummaryPage },
  "ai-dictation": { title: "aiDictationTask", Content: AiDictationPage },
};

export function availability(sections: SectionTable, subPages: SubPageTable): Availability {
  return {
    sections: new Set((Object.keys(sections) as SectionId[]).filter((id) => sections[id].Content !== null)),
    subPages: new Set((Object.keys(subPages) as SubPageId[]).filter((id) => subPages[id].Content !== null)),
  };
}
