// The settings dialog: a full-window overlay with the sections listed on the start side and the
// chosen section, or one of its sub-pages, on the end side. It opens on the window event
// "zuvo:open-settings" {scrollTo} (and on the address fragment "#settings") and exists only while
// open: every opening starts afresh at its target.
import * as Dialog from "@radix-ui/react-dialog";
import * as Tooltip from "@radix-ui/react-tooltip";
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";
import { AiTestProvider } from "../../ai/settings/aiTest";
import { useT } from "../../i18n";
import { useFocusReturn } from "../../components/focusReturn";
import { appName, appVersion, openUrl } from "../../shell/frameServices";
import { getDefaultProjectsPath } from "../../shell/settingsServices";
import { SettingsDialogContext, type SettingsDialogContextValue } from "../../components/settings/dialogContext";
import { ArrowStartIcon, ArrowUpEndIcon, CloseIcon } from "../../components/settings/icons";
import { animateHeight, animateSpringWidth, BACK_BUTTON_WIDTH_PX } from "../../components/motion";
import { navigate, navigationGroups, openAt, type NavigationAction, type NavigationState, type SubPageId } from "../../components/settings/navigation";
import { OPEN_SETTINGS_EVENT } from "../../components/settings/openSettings";
import { actOnPress } from "../../components/settings/press";
import { loadProductAddresses } from "./productAddresses";
import { NO_PRODUCT_ADDRESSES, openableAddress, releasePageAddress, type ProductAddresses } from "../../components/settings/productLinks";
import { availability, SETTINGS_SECTIONS, SETTINGS_SUB_PAGES, type SectionTable, type SubPageTable } from "./sectionTable";
import "./settings.css";

interface OpenRequest {
  scrollTo: unknown;
  serial: number;
}

/** Listens for the open requests and shows the dialog while it is open. */
export function SettingsDialog({
  sections = SETTINGS_SECTIONS,
  subPages = SETTINGS_SUB_PAGES,
}: {
  sections?: SectionTable;
  subPages?: SubPageTable;
}) {
  const [request, setRequest] = useState<OpenRequest | null>(null);
  useEffect(() => {
    const onOpen = (event: Event) => {
      const detail = (event as CustomEvent<{ scrollTo?: unknown } | null>).detail;
      setRequest((previous) => ({ scrollTo: detail?.scrollTo, serial: (previous?.serial ?? 0) + 1 }));
    };
    window.addEventListener(OPEN_SETTINGS_EVENT, onOpen);
    if (window.location.hash === "#settings") setRequest({ scrollTo: undefined, serial: 1 });
    return () => window.removeEventListener(OPEN_SETTINGS_EVENT, onOpen);
  }, []);
  const close = useCallback(() => setRequest(null), []);
  const returnFocus = useFocusReturn(request !== null);
  if (!request) return null;
  return (
    <SettingsPanel
      key={request.serial}
      target={request.scrollTo}
      sections={sections}
      subPages={subPages}
      onClose={close}
      onCloseAutoFocus={returnFocus}
    />
  );
}

function useOpeningData() {
  const [appDisplayText, setAppDisplayText] = useState("");
  const [version, setVersion] = useState<string | null>(null);
  const [defaultProjectsFolder, setDefaultProjectsFolder] = useState<string | null>(null);
  const [links, setLinks] = useState<ProductAddresses>(NO_PRODUCT_ADDRESSES);
  useEffect(() => {
    let live = true;
    Promise.all([appName(), appVersion()]).then(
      ([name, v]) => {
        if (!live) return;
        setAppDisplayText(`${name} ${v}`);
        setVersion(v);
      },
      (error) => console.error("failed to read the application's version:", error),
    );
    getDefaultProjectsPath().then(
      (path) => live && setDefaultProjectsFolder(typeof path === "string" ? path : ""),
      (error) => {
        console.error("failed to get the default projects folder:", error);
        if (live) setDefaultProjectsFolder("");
      },
    );
    void loadProductAddresses().then((found) => live && setLinks(found));
    return () => {
      live = false;
    };
  }, []);
  return { appDisplayText, version, defaultProjectsFolder, links };
}

/** The back button's slot: slides open when a sub-page opens and closed when it closes. */
function BackButton({ open, animate, onBack }: { open: boolean; animate: boolean; onBack: () => void }) {
  const t = useT();
  const slot = useRef<HTMLSpanElement>(null);
  const [present, setPresent] = useState(open);
  const first = useRef(true);
  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (open) {
      setPresent(true);
      if (animate) void animateSpringWidth(slot.current, 0, BACK_BUTTON_WIDTH_PX);
      return;
    }
    if (!animate) {
      setPresent(false);
      return;
    }
    let cancelled = false;
    void animateSpringWidth(slot.current, BACK_BUTTON_WIDTH_PX, 0).then(() => {
      if (!cancelled) setPresent(false);
    });
    return () => {
      cancelled = true;
    };
    // Only a change of `open` moves the button; `animate` is read with it.
  }, [open]);
  return (
    <span ref={slot} className="settings-back-slot" style={{ width: open ? BACK_BUTTON_WIDTH_PX : 0 }}>
      {present ? (
        <button type="button" className="icon-button settings-back" aria-label={t("back")} tabIndex={open ? 0 : -1} onClick={onBack}>
          <ArrowStartIcon size={16} className="settings-flip-rtl" />
        </button>
      ) : null}
    </span>
  );
}

function VersionButton({ text, version, releasesPage }: { text: string; version: string | null; releasesPage: string }) {
  const t = useT();
  const address = openableAddress(releasePageAddress(releasesPage, version));
  if (!address) return <div className="settings-version">{text}</div>;
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <button
          type="button"
          className="settings-version settings-version-button"
          onClick={() => void openUrl(address).catch((error) => console.error("failed to open the release page:", error))}
        >
          <span>{text}</span>
          <ArrowUpEndIcon size={10} className="settings-version-arrow settings-flip-rtl" />
        </button>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content side="top" sideOffset={6} className="tooltip settings-tooltip">
          {t("whatsNew")}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

export function SettingsPanel({
  target,
  sections,
  subPages,
  onClose,
  onCloseAutoFocus,
}: {
  target: unknown;
  sections: SectionTable;
  subPages: SubPageTable;
  onClose: () => void;
  /** Where the focus goes once the dialog has closed (by default, nowhere in particular). */
  onCloseAutoFocus?: (event: Event) => void;
}) {
  const t = useT();
  const available = useMemo(() => availability(sections, subPages), [sections, subPages]);
  const [nav, dispatch] = useReducer(
    (state: NavigationState, action: NavigationAction) => navigate(state, action, available),
    target,
    (initial) => openAt(initial, available),
  );
  const data = useOpeningData();
  const overlayRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const lastHeight = useRef<number | null>(null);

  const openSubPage = useCallback((id: SubPageId) => dispatch({ type: "open-sub-page", subPage: id }), []);
  const context: SettingsDialogContextValue = useMemo(() => ({ ...data, openSubPage }), [data, openSubPage]);

  const view = `${nav.section}/${nav.subPage ?? ""}`;
  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body) return;
    const height = body.getBoundingClientRect().height;
    if (nav.animate && lastHeight.current !== null) animateHeight(body, lastHeight.current, height);
    lastHeight.current = height;
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
    // The height is compared only when the view changes.
  }, [view]);
  // The panel is rendered through a portal after the first commit: the body is followed from the
  // moment it exists, so the height before a change is always known.
  const resizeObserver = useRef<ResizeObserver | null>(null);
  const attachBody = useCallback((body: HTMLDivElement | null) => {
    bodyRef.current = body;
    resizeObserver.current?.disconnect();
    resizeObserver.current = null;
    if (!body) return;
    lastHeight.current = body.getBoundingClientRect().height;
    if (typeof ResizeObserver === "undefined") return;
    resizeObserver.current = new ResizeObserver(() => {
      lastHeight.current = body.getBoundingClientRect().height;
    });
    resizeObserver.current.observe(body);
  }, []);

  const section = sections[nav.section];
  const subPage = nav.subPage ? subPages[nav.subPage] : null;
  const Content = subPage?.Content ?? section.Content;
  const heading = subPage ? t(subPage.title) : t(section.label);

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Tooltip.Provider delayDuration={300}>
          <Dialog.Overlay ref={overlayRef} className="settings-overlay">
            <Dialog.Content
              ref={panelRef}
              className="settings-panel"
              aria-describedby={undefined}
              onOpenAutoFocus={(event) => {
                // The panel itself takes the focus, so Tab starts at its first control.
                event.preventDefault();
                panelRef.current?.focus();
              }}
              onCloseAutoFocus={onCloseAutoFocus}
              onEscapeKeyDown={(event) => event.preventDefault()}
              onPointerDownOutside={(event) => {
                // Only a press on the dimmed area itself closes the dialog (not one on a toast).
                if (event.target !== overlayRef.current) event.preventDefault();
              }}
              onFocusOutside={(event) => event.preventDefault()}
            >
              <div className="settings-nav-column">
                <div className="settings-nav-head">
                  <Dialog.Title asChild>
                    <div className="settings-title">{t("settings")}</div>
                  </Dialog.Title>
                  <button type="button" className="icon-button settings-close" aria-label={t("closeDialog")} {...actOnPress(onClose)}>
                    <CloseIcon size={16} />
                  </button>
                </div>
                <nav aria-label={t("settings")} className="settings-nav">
                  {navigationGroups(available).map((group, index) => (
                    <ul key={index} className="settings-nav-group">
                      {group.map((id) => {
                        const { icon: SectionIcon, label } = sections[id];
                        const current = id === nav.section;
                        return (
                          <li key={id}>
                            <button
                              type="button"
                              className="settings-nav-item"
                              aria-current={current ? "page" : undefined}
                              onClick={() => dispatch({ type: "choose-section", section: id })}
                            >
                              <SectionIcon size={16} />
                              <span>{t(label)}</span>
                            </button>
                          </li>
                        );
                      })}
                    </ul>
                  ))}
                </nav>
                <div className="settings-nav-foot">
                  <VersionButton text={data.appDisplayText} version={data.version} releasesPage={data.links.releasesPage} />
                </div>
              </div>
              <div ref={scrollRef} className="settings-content-column">
                <div className="settings-heading-row">
                  <BackButton open={nav.subPage !== null} animate={nav.animate} onBack={() => dispatch({ type: "close-sub-page" })} />
                  <h2 className="settings-heading">{heading}</h2>
                </div>
                <div ref={attachBody} className="settings-body">
                  <SettingsDialogContext.Provider value={context}>
                    <AiTestProvider>{Content ? <Content /> : null}</AiTestProvider>
                  </SettingsDialogContext.Provider>
                </div>
              </div>
            </Dialog.Content>
          </Dialog.Overlay>
        </Tooltip.Provider>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
