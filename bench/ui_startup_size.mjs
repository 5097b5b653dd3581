// The web page's start-up code, gzipped, against its budget of 250 KB: the entry script, every
// script and style sheet it preloads (the application bundle) and the page itself.
// Run after the user interface build: node bench/ui_startup_size.mjs [ui/dist]
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const BUDGET_BYTES = 250 * 1024;
const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(process.argv[2] ?? path.join(here, "../ui/dist"));

const html = await readFile(path.join(dist, "index.html"), "utf8");
const entry = /<script[^>]+src="\/(assets\/[^"]+\.js)"/.exec(html)?.[1];
if (!entry) throw new Error(`no entry script in ${dist}/index.html`);
const entryText = await readFile(path.join(dist, entry), "utf8");
// The entry names the bundle and its style sheet it preloads by their hashed file names.
const preloaded = [...new Set(entryText.match(/assets\/[\w.-]+\.(?:js|css)/g) ?? [])];

const files = ["index.html", entry, ...preloaded.filter((f) => f !== entry)];
let total = 0;
for (const file of files) {
  const bytes = gzipSync(await readFile(path.join(dist, file)), { level: 9 }).length;
  total += bytes;
  console.log(`${(bytes / 1024).toFixed(1).padStart(8)} KB  ${file}`);
}
console.log(`${(total / 1024).toFixed(1).padStart(8)} KB  start-up total, gzipped (budget ${BUDGET_BYTES / 1024} KB)`);
process.exit(total <= BUDGET_BYTES ? 0 : 1);
