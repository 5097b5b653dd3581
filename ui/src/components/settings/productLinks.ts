// Addresses of the product's pages as the settings dialog uses them. They are settings of the
// deployment; an empty address means the link is not offered.

/** The release page of this version, or the list of releases while the version is not known. */
export function releasePageAddress(releasesPage: string, version: string | null): string {
  const base = releasesPage.trim().replace(/\/+$/, "");
  if (base === "") return "";
  const tag = version?.trim() ?? "";
  return tag === "" ? base : `${base}/tag/${encodeURIComponent(tag)}`;
}

/** Only web addresses are opened; anything else counts as not set. */
export function openableAddress(address: string | null | undefined): string {
  const text = (address ?? "").trim();
  try {
    const url = new URL(text);
    return url.protocol === "https:" || url.protocol === "http:" ? text : "";
  } catch {
    return "";
  }
}

/** The product's pages that the settings dialog links to; "" where the deployment names none. */
export interface ProductAddresses {
  website: string;
  privacyPolicy: string;
  releasesPage: string;
  forum: string;
  community: string;
  bugReport: string;
}

export const NO_PRODUCT_ADDRESSES: ProductAddresses = Object.freeze({
  website: "",
  privacyPolicy: "",
  releasesPage: "",
  forum: "",
  community: "",
  bugReport: "",
});
