// Section "General": display language and theme, app behaviour, the product card and the help links.
import * as ToggleGroup from "@radix-ui/react-toggle-group";
import { useId, useMemo, type ReactNode } from "react";
import { chosenDisplayLanguage, displayLanguageOptions, useLocale, useT } from "../../i18n";
import { usePreferences } from "../../settings";
import { openUrl } from "../../shell/frameServices";
import { diagnosticsText, openBugReport } from "../errors/reportIssue";
import { AutostartSwitch } from "./AutostartSwitch";
import { useSettingsDialog } from "../../components/settings/dialogContext";
import { BugIcon, ChatIcon, HeartIcon, InfoIcon, MoonIcon, SunIcon, type Icon } from "../../components/settings/icons";
import { LexoraLogo } from "../../components/LexoraLogo";
import { openableAddress } from "../../components/settings/productLinks";
import { SettingsGroup, SettingsRow, SettingsSwitch } from "../../components/settings/rows";
import { SearchablePicker } from "../../components/SearchablePicker";

function openInBrowser(address: string) {
  const url = openableAddress(address);
  if (url) void openUrl(url).catch((error) => console.error("failed to open a link:", error));
}

function DisplayLanguagePicker() {
  const t = useT();
  const locale = useLocale();
  const { displayLanguage, setDisplayLanguage } = usePreferences();
  // Labels depend on the language in use: worked out again whenever it changes.
  const items = useMemo(
    () => displayLanguageOptions().map((o) => ({ code: o.code, label: o.label, keywords: o.searchWords, flag: o.flag })),
    [locale],
  );
  const chosen = chosenDisplayLanguage(displayLanguage);
  const chosenLabel = items.find((item) => item.code === chosen)?.label ?? t("selectLanguage");
  return (
    <SearchablePicker
      className="settings-picker"
      value={chosen}
      onSelect={(code) => setDisplayLanguage(code)}
      groups={[{ items }]}
      triggerLabel={chosenLabel}
      ariaLabel={t("displayLanguage")}
      emptyLabel={t("noMatches")}
    />
  );
}

function ThemeChoice() {
  const t = useT();
  const { theme, setTheme } = usePreferences();
  return (
    <ToggleGroup.Root
      type="single"
      className="settings-theme"
      aria-label={t("theme")}
      value={theme}
      onValueChange={(value) => {
        // A press on the chosen button would clear the choice; keep it.
        if (value === "light" || value === "dark") setTheme(value);
      }}
    >
      <ToggleGroup.Item value="light" className="settings-theme-item">
        <SunIcon size={14} />
        {t("light")}
      </ToggleGroup.Item>
      <ToggleGroup.Item value="dark" className="settings-theme-item">
        <MoonIcon size={14} />
        {t("dark")}
      </ToggleGroup.Item>
    </ToggleGroup.Root>
  );
}

function HelpButton({ icon: ButtonIcon, label, onPress, iconClassName }: { icon: Icon; label: ReactNode; onPress: () => void; iconClassName?: string }) {
  return (
    <button type="button" className="settings-help-button" onClick={onPress}>
      <ButtonIcon size={16} className={iconClassName} />
      <span>{label}</span>
    </button>
  );
}

export function GeneralSection() {
  const t = useT();
  const { closeToTray, setCloseToTray, preventSleep, setPreventSleep } = usePreferences();
  const { links } = useSettingsDialog();
  const helpTitleId = useId();

  const help: Array<{ key: string; icon: Icon; label: string; onPress: () => void; shown: boolean; iconClassName?: string }> = [
    { key: "project", icon: InfoIcon, label: t("projectLink"), onPress: () => openInBrowser(links.website), shown: !!openableAddress(links.website) },
    {
      key: "report",
      icon: BugIcon,
      label: t("reportIssue"),
      onPress: () => void diagnosticsText().then((text) => openBugReport(links.bugReport, text)),
      shown: !!openableAddress(links.bugReport),
    },
    {
      key: "support",
      icon: HeartIcon,
      label: t("supportTheProject"),
      onPress: () => openInBrowser(links.forum),
      shown: !!openableAddress(links.forum),
      iconClassName: "settings-heart",
    },
    { key: "community", icon: ChatIcon, label: t("discordCommunity"), onPress: () => openInBrowser(links.community), shown: !!openableAddress(links.community) },
  ];
  const shownHelp = help.filter((h) => h.shown);

  return (
    <>
      <SettingsGroup>
        <SettingsRow label={t("displayLanguage")}>
          <DisplayLanguagePicker />
        </SettingsRow>
        <SettingsRow label={t("theme")}>
          <ThemeChoice />
        </SettingsRow>
      </SettingsGroup>

      <SettingsGroup title={t("generalBehavior")}>
        <SettingsRow label={t("closeToTray")} description={t("generalTrayInfo")}>
          <SettingsSwitch checked={closeToTray} onCheckedChange={setCloseToTray} />
        </SettingsRow>
        <SettingsRow label={t("launchAtStartup")} description={t("launchAtStartupInfo")}>
          <AutostartSwitch />
        </SettingsRow>
        <SettingsRow label={t("preventSleep")} description={t("generalAwakeInfo")}>
          <SettingsSwitch checked={preventSleep} onCheckedChange={setPreventSleep} />
        </SettingsRow>
      </SettingsGroup>

      <div className="settings-card settings-product-card">
        <LexoraLogo label={t("appTitle")} />
        <p className="settings-credit">Orvanel Works</p>
      </div>

      {shownHelp.length > 0 ? (
        <section className="settings-group" aria-labelledby={helpTitleId}>
          <div className="settings-group-head">
            <h3 id={helpTitleId} className="settings-group-title">
              {t("generalHelp")}
            </h3>
          </div>
          <div className="settings-help-grid">
            {shownHelp.map((h) => (
              <HelpButton key={h.key} icon={h.icon} label={h.label} onPress={h.onPress} iconClassName={h.iconClassName} />
            ))}
          </div>
        </section>
      ) : null}
    </>
  );
}
