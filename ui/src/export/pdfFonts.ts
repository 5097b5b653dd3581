/// <reference types="vite/client" />
// The Rubik font files the PDF export embeds, bundled as assets of the page (never fetched from
// the network). The font package ships one file per script range, so the family "Rubik" (Latin)
// is followed by one fallback family per further range; the layout takes each character from
// the first family that has it.
import latin400 from "@fontsource/rubik/files/rubik-latin-400-normal.woff?url";
import latin700 from "@fontsource/rubik/files/rubik-latin-700-normal.woff?url";
import latinExt400 from "@fontsource/rubik/files/rubik-latin-ext-400-normal.woff?url";
import latinExt700 from "@fontsource/rubik/files/rubik-latin-ext-700-normal.woff?url";
import cyrillic400 from "@fontsource/rubik/files/rubik-cyrillic-400-normal.woff?url";
import cyrillic700 from "@fontsource/rubik/files/rubik-cyrillic-700-normal.woff?url";
import cyrillicExt400 from "@fontsource/rubik/files/rubik-cyrillic-ext-400-normal.woff?url";
import cyrillicExt700 from "@fontsource/rubik/files/rubik-cyrillic-ext-700-normal.woff?url";
import hebrew400 from "@fontsource/rubik/files/rubik-hebrew-400-normal.woff?url";
import hebrew700 from "@fontsource/rubik/files/rubik-hebrew-700-normal.woff?url";
import arabic400 from "@fontsource/rubik/files/rubik-arabic-400-normal.woff?url";
import arabic700 from "@fontsource/rubik/files/rubik-arabic-700-normal.woff?url";

export const PDF_FONT = "Rubik";

export interface FontFamilyFaces {
  family: string;
  regular: string;
  bold: string;
}

/** The families in the order the layout tries them; the first is the one the document names. */
export const rubikFamilies: readonly FontFamilyFaces[] = [
  { family: PDF_FONT, regular: latin400, bold: latin700 },
  { family: "Rubik Latin Extended", regular: latinExt400, bold: latinExt700 },
  { family: "Rubik Cyrillic", regular: cyrillic400, bold: cyrillic700 },
  { family: "Rubik Cyrillic Extended", regular: cyrillicExt400, bold: cyrillicExt700 },
  { family: "Rubik Hebrew", regular: hebrew400, bold: hebrew700 },
  { family: "Rubik Arabic", regular: arabic400, bold: arabic700 },
];

/** Every family name, for a style's font family list. */
export const rubikFamilyNames: readonly string[] = rubikFamilies.map((entry) => entry.family);
