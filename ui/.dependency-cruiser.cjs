// The page's import layers, checked by `npm run check:layers` (and by scripts/test before the unit
// tests). An import only ever points down:
//   app/                          the composition root: start-up, providers, the main frame, the settings dialog
//   transcript/ home/ ai/ queue/ export/   the features, a tree (see FEATURES below)
//   components/ projects/         shared parts and the project model; they import no feature
//   settings/ → shell/ → i18n/    the ground; it imports nothing above it
// Type-only imports count as well: a type that two layers share lives in the lower one.

/** Each feature and the features it may import. */
const FEATURES = {
  export: [],
  queue: ["export"],
  ai: ["queue", "export"],
  home: ["queue"],
  transcript: ["queue", "ai", "export"],
};

/** Each folder below the features and the folders it may import. */
const SHARED = {
  i18n: [],
  shell: ["i18n"],
  settings: ["shell", "i18n"],
  components: ["settings", "shell", "i18n"],
  projects: ["settings", "shell", "i18n"],
};

const GROUND_AND_SHARED = ["components", "projects", "settings", "shell", "i18n"];

const onlyInto = (folder, allowed) => ({
  name: `${folder}-imports-only-below`,
  severity: "error",
  comment: `${folder}/ may import only ${[folder, ...allowed].join(", ")}`,
  from: { path: `^src/${folder}/` },
  // src/test/ (set-up and helpers of the tests) is kept to tests by its own rule.
  to: { path: "^src/", pathNot: `^src/(${[folder, ...allowed, "test"].join("|")})/` },
});

module.exports = {
  forbidden: [
    {
      name: "no-circular",
      severity: "error",
      comment: "No circle of imports between files",
      from: {},
      to: { circular: true },
    },
    {
      name: "no-circular-folders",
      severity: "error",
      comment: "No circle of imports between folders",
      scope: "folder",
      from: {},
      to: { circular: true },
    },
    {
      name: "app-on-top",
      severity: "error",
      comment: "Only the composition root imports app/ (the page's entry is app/index.ts)",
      from: { pathNot: "^src/app/" },
      to: { path: "^src/app/" },
    },
    {
      name: "test-support-in-tests-only",
      severity: "error",
      comment: "src/test/ holds test set-up and helpers: only tests import it",
      from: { pathNot: ["\\.test\\.tsx?$", "\\.testSupport\\.ts$", "^src/test/"] },
      to: { path: "^src/test/" },
    },
    {
      name: "settings-read-through-the-reader",
      severity: "error",
      comment:
        "Only settings/ touches the raw settings cache; the rest reads and writes through the typed reader (settings/typedSetting.ts), " +
        "which repairs each key. Tests may use the cache to set up a settings file.",
      from: { pathNot: ["^src/settings/", "\\.test\\.tsx?$", "^src/test/"] },
      to: { path: "^src/settings/configStore\\.ts$" },
    },
    ...Object.entries(SHARED).map(([folder, allowed]) => onlyInto(folder, allowed)),
    ...Object.entries(FEATURES).map(([folder, allowed]) => onlyInto(folder, [...allowed, ...GROUND_AND_SHARED])),
  ],
  options: {
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    doNotFollow: { path: "node_modules" },
    exclude: { path: "node_modules" },
    reporterOptions: { text: { highlightFocused: true } },
  },
};
