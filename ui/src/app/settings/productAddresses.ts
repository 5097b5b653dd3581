// The product's page addresses, taken from the backend's deployment settings when the dialog
// opens. A deployment that names an address offers its link; one that names none (or settings
// that can't be read) leaves the link out.
import { getDeploymentSettings, type DeploymentSettings } from "../../shell/deployment";
import { NO_PRODUCT_ADDRESSES, type ProductAddresses } from "../../components/settings/productLinks";

type AddressSettings = Partial<Pick<DeploymentSettings, "websiteUrl" | "releasesPageUrl" | "forumUrl" | "communityUrl" | "bugReportUrl">>;

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

export function productAddressesFrom(settings: AddressSettings | null | undefined): ProductAddresses {
  const website = text(settings?.websiteUrl);
  return {
    website,
    // The privacy policy is a page of the product's web site.
    privacyPolicy: website === "" ? "" : `${website.replace(/\/+$/, "")}/privacy`,
    releasesPage: text(settings?.releasesPageUrl),
    forum: text(settings?.forumUrl),
    community: text(settings?.communityUrl),
    bugReport: text(settings?.bugReportUrl),
  };
}

export async function loadProductAddresses(): Promise<ProductAddresses> {
  try {
    return productAddressesFrom(await getDeploymentSettings());
  } catch (error) {
    console.error("failed to read the deployment settings:", error);
    return NO_PRODUCT_ADDRESSES;
  }
}
