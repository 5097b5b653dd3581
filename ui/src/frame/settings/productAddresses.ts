// The product's page addresses, asked of the backend's deployment settings when the dialog opens.
// A deployment that names an address offers its link; one that names none (or settings that can't
// be read) leaves the link out.
import * as shell from "../../shell";
import { NO_PRODUCT_ADDRESSES, type ProductAddresses } from "./productLinks";

type DeploymentSettingsReader = () => Promise<Record<string, unknown>>;

/** Which deployment setting feeds which address, by the setting's name. */
const ADDRESS_NAMES: ReadonlyArray<[keyof ProductAddresses, RegExp]> = [
  ["privacyPolicy", /privacy/i],
  ["releasesPage", /releases?.?page/i],
  ["forum", /forum|discussion/i],
  ["community", /community|discord/i],
  ["bugReport", /bug.?report(?!.?assignee)/i],
  ["website", /web.?site|home.?page/i],
];

/** Picks the product addresses out of the deployment settings (other settings are ignored). */
export function productAddressesFrom(settings: Record<string, unknown> | null | undefined): ProductAddresses {
  const found: ProductAddresses = { ...NO_PRODUCT_ADDRESSES };
  for (const [name, value] of Object.entries(settings ?? {})) {
    if (typeof value !== "string") continue;
    const match = ADDRESS_NAMES.find(([, pattern]) => pattern.test(name));
    if (match && found[match[0]] === "") found[match[0]] = value;
  }
  // The privacy page is a page of the product's web site unless the deployment names its own.
  if (found.privacyPolicy === "" && found.website !== "") found.privacyPolicy = `${found.website.replace(/\/+$/, "")}/privacy`;
  return found;
}

export async function loadProductAddresses(): Promise<ProductAddresses> {
  const read = (shell as Record<string, unknown>).getDeploymentSettings as DeploymentSettingsReader | undefined;
  if (typeof read !== "function") return NO_PRODUCT_ADDRESSES;
  try {
    return productAddressesFrom(await read());
  } catch (error) {
    console.error("failed to read the deployment settings:", error);
    return NO_PRODUCT_ADDRESSES;
  }
}
