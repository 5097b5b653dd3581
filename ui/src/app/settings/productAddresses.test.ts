import { describe, expect, it } from "vitest";
import { productAddressesFrom } from "./productAddresses";

describe("product addresses from the deployment settings", () => {
  it("takes each address from its setting", () => {
    expect(
      productAddressesFrom({
        websiteUrl: "https://lexora.example/",
        releasesPageUrl: "https://code.example/lexora/releases",
        forumUrl: "https://code.example/lexora/discussions",
        communityUrl: "https://discord.example/invite",
        bugReportUrl: "https://code.example/lexora/issues/new",
      }),
    ).toEqual({
      website: "https://lexora.example/",
      privacyPolicy: "https://lexora.example/privacy",
      releasesPage: "https://code.example/lexora/releases",
      forum: "https://code.example/lexora/discussions",
      community: "https://discord.example/invite",
      bugReport: "https://code.example/lexora/issues/new",
    });
  });

  it.each([[null], [{}], [{ websiteUrl: null, forumUrl: null }], [{ websiteUrl: "  " }]])("%j names no address", (settings) => {
    expect(Object.values(productAddressesFrom(settings)).every((a) => a === "")).toBe(true);
  });
});
