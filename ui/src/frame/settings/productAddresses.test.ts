import { describe, expect, it } from "vitest";
import { productAddressesFrom } from "./productAddresses";

describe("product addresses from the deployment settings", () => {
  it("takes each address from the setting that names it", () => {
    expect(
      productAddressesFrom({
        websiteUrl: "https://lexora.example",
        releasesPageUrl: "https://code.example/lexora/releases",
        forumUrl: "https://code.example/lexora/discussions",
        communityUrl: "https://discord.example/invite",
        bugReportUrl: "https://code.example/lexora/issues/new",
        bugReportAssignee: "someone",
        releasesDownloadBase: "https://code.example",
        claudeBase: "http://127.0.0.1:1",
      }),
    ).toEqual({
      website: "https://lexora.example",
      privacyPolicy: "https://lexora.example/privacy",
      releasesPage: "https://code.example/lexora/releases",
      forum: "https://code.example/lexora/discussions",
      community: "https://discord.example/invite",
      bugReport: "https://code.example/lexora/issues/new",
    });
  });

  it.each([[null], [{}], [{ websiteUrl: 42 }]])("%j names no address", (settings) => {
    expect(Object.values(productAddressesFrom(settings as Record<string, unknown> | null)).every((a) => a === "")).toBe(true);
  });

  it("an empty web site gives no privacy page", () => {
    expect(productAddressesFrom({ websiteUrl: "" }).privacyPolicy).toBe("");
  });
});
