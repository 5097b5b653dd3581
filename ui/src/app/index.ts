// The page's entry: the build preloads the application bundle and its style sheet (with a
// fallback for web views without module preload) and then imports it. A failed preload raises
// the cancellable window event "vite:preloadError"; unless a listener cancels it, the import
// fails and the page stays empty.
import("./bootstrap");
