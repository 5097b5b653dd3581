// The settings layer: the page's settings cache, the key table, the preferences and migrations.
export * from "./configStore";
export * from "./json";
export * from "./settingsKeys";
export * from "./typedSetting";
export * from "./preferences";
export { MIGRATION_VERSION_KEY, runMigrations, type MigrationContext } from "./migrations";
