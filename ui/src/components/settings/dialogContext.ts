// What the open settings dialog shares with its sections.
import { createContext, useContext } from "react";
import type { SubPageId } from "./navigation";
import { NO_PRODUCT_ADDRESSES, type ProductAddresses } from "./productLinks";

export interface SettingsDialogContextValue {
  /** Puts a sub-page in front (its parent section becomes current). */
  openSubPage(id: SubPageId): void;
  /** The application's name and version ("" until known). */
  appDisplayText: string;
  version: string | null;
  /** The default projects folder: null while it is being looked up, "" when it could not be found. */
  defaultProjectsFolder: string | null;
  links: ProductAddresses;
}

export const SettingsDialogContext = createContext<SettingsDialogContextValue>({
  openSubPage: () => {},
  appDisplayText: "",
  version: null,
  defaultProjectsFolder: null,
  links: NO_PRODUCT_ADDRESSES,
});

export function useSettingsDialog(): SettingsDialogContextValue {
  return useContext(SettingsDialogContext);
}
