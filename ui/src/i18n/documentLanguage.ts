// The document's language and writing direction follow the page's current locale, so that screen
// readers read the interface's texts with the rules of the language they are written in.
import { textDirection } from "./direction";
import { getLocale, subscribeLocale } from "./locale";

/** Marks `root` with the current locale and its direction now and after every switch; answers the unsubscription. */
export function followLocaleInDocument(root: Pick<HTMLElement, "lang" | "dir">): () => void {
  const apply = () => {
    const locale = getLocale();
    root.lang = locale;
    root.dir = textDirection(locale);
  };
  apply();
  return subscribeLocale(apply);
}
