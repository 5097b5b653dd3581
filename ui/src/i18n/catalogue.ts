// The message catalogue: every text the interface shows, one row per message with its English text
// (the base locale), its Spanish text (European Spanish) and the named parameters both texts use.
// A parameter is written inside a text as its name in braces.

export interface Message {
  readonly en: string;
  readonly es: string;
  readonly params: readonly string[];
}

export const catalogue = {
  // Catalogue and locales
  languageenglish: { en: "English", es: "Inglés", params: [] },
  languagespanish: { en: "Spanish", es: "Español", params: [] },
  // Launch arguments and deep links
  askForDownloadModel: { en: "Would you like to download the model from the website", es: "¿Quieres descargar el modelo desde el sitio web?", params: [] },
  downloadModel: { en: "Download model", es: "Descargar modelo", params: [] },
  // Main window
  toggleRecents: { en: "Toggle recents", es: "Mostrar u ocultar recientes", params: [] },
  updateAvailableOpenRecents: { en: "Update available — open recents", es: "Actualización disponible: abre los recientes", params: [] },
  dropToAddToQueue: { en: "Drop to add to the queue", es: "Suelta para añadir a la cola", params: [] },
  loading: { en: "Loading...", es: "Cargando...", params: [] },
  crashedRecently: { en: "Since the app is crashed recently, the GPU is disabled. you can enable it in the settings.", es: "Como la aplicación se cerró inesperadamente hace poco, se ha desactivado la GPU. Puedes activarla en los ajustes.", params: [] },
  newTranscription: { en: "New transcription", es: "Nueva transcripción", params: [] },
  // Settings dialog
  general: { en: "General", es: "General", params: [] },
  privacy: { en: "Privacy", es: "Privacidad", params: [] },
  transcription: { en: "Transcription", es: "Transcripción", params: [] },
  recordingSettings: { en: "Recording", es: "Grabación", params: [] },
  aiSection: { en: "AI Assistant", es: "Asistente de IA", params: [] },
  advanced: { en: "Advanced", es: "Avanzado", params: [] },
  autoExport: { en: "Auto-export", es: "Exportación automática", params: [] },
  aiSummaryTask: { en: "Summaries", es: "Resúmenes", params: [] },
  aiDictationTask: { en: "Clean up dictation", es: "Limpiar dictado", params: [] },
  settings: { en: "Settings", es: "Ajustes", params: [] },
  whatsNew: { en: "What's new", es: "Novedades", params: [] },
  back: { en: "Back", es: "Atrás", params: [] },
  aiEditPrompt: { en: "Edit prompt…", es: "Editar instrucciones…", params: [] },
  displayLanguage: { en: "Display language", es: "Idioma de la interfaz", params: [] },
  selectLanguage: { en: "Select Language", es: "Seleccionar idioma", params: [] },
  theme: { en: "Theme", es: "Tema", params: [] },
  light: { en: "Light", es: "Claro", params: [] },
  dark: { en: "Dark", es: "Oscuro", params: [] },
  generalBehavior: { en: "App behavior", es: "Comportamiento de la aplicación", params: [] },
  closeToTray: { en: "Keep running in the tray", es: "Seguir ejecutándose en la bandeja", params: [] },
  generalTrayInfo: { en: "Lexora AI keeps running in the tray. Quit from the tray menu.", es: "Lexora AI sigue ejecutándose en la bandeja. Sal desde el menú de la bandeja.", params: [] },
  launchAtStartup: { en: "Launch at startup", es: "Abrir al iniciar sesión", params: [] },
  launchAtStartupInfo: { en: "Open Lexora AI when you log in.", es: "Abre Lexora AI cuando inicies sesión.", params: [] },
  preventSleep: { en: "Prevent the computer from sleeping", es: "Impedir que el ordenador entre en suspensión", params: [] },
  generalAwakeInfo: { en: "The display can still sleep. Uses more battery.", es: "La pantalla puede apagarse igualmente. Consume más batería.", params: [] },
  appTitle: { en: "Lexora AI", es: "Lexora AI", params: [] },
  generalHelp: { en: "Help and community", es: "Ayuda y comunidad", params: [] },
  projectLink: { en: "About Lexora AI", es: "Acerca de Lexora AI", params: [] },
  reportIssue: { en: "Report Issue", es: "Informar de un problema", params: [] },
  supportTheProject: { en: "Support Lexora AI", es: "Apoya a Lexora AI", params: [] },
  discordCommunity: { en: "Discord Community", es: "Comunidad de Discord", params: [] },
  couldNotEnableLaunchAtStartup: { en: "Could not enable launch at startup: {error}", es: "No se pudo activar el inicio automático: {error}", params: ["error"] },
  couldNotDisableLaunchAtStartup: { en: "Could not disable launch at startup: {error}", es: "No se pudo desactivar el inicio automático: {error}", params: ["error"] },
  analyticsEnabled: { en: "Anonymous analytics", es: "Estadísticas anónimas", params: [] },
  analyticsDisabledWarning: { en: "Recommended — it helps us find and fix issues faster.", es: "Recomendado: nos ayuda a encontrar y corregir problemas más rápido.", params: [] },
  saveProjects: { en: "Save projects", es: "Guardar proyectos", params: [] },
  saveProjectsInfo: { en: "Keep transcripts and media in the projects folder.", es: "Conserva las transcripciones y los archivos multimedia en la carpeta de proyectos.", params: [] },
  privacyPolicy: { en: "Privacy Policy", es: "Política de privacidad", params: [] },
  language: { en: "Language", es: "Idioma", params: [] },
  autoExportSummaryLine: { en: "{formats} · {where}", es: "{formats} · {where}", params: ["formats", "where"] },
  autoExportBeside: { en: "Next to each recording", es: "Junto a cada grabación", params: [] },
  autoExportProjects: { en: "The projects folder", es: "La carpeta de proyectos", params: [] },
  autoExportFolder: { en: "A folder I choose", es: "Una carpeta que yo elija", params: [] },
  autoExportInfo: { en: "Export every transcript as soon as it finishes.", es: "Exporta cada transcripción en cuanto termina.", params: [] },
  autoExportChange: { en: "Change…", es: "Cambiar…", params: [] },
  playSoundOnFinish: { en: "Play sound", es: "Reproducir sonido", params: [] },
  focusWindowOnFinish: { en: "Focus window", es: "Traer la ventana al frente", params: [] },
  projectsFolder: { en: "Projects folder", es: "Carpeta de proyectos", params: [] },
  resetToDefault: { en: "Reset", es: "Restablecer", params: [] },
  changeProjectsFolder: { en: "Change folder", es: "Cambiar carpeta", params: [] },
  deleteAllProjects: { en: "Delete all projects", es: "Eliminar todos los proyectos", params: [] },
  deleteAllProjectsInfo: { en: "Removes {count} saved project(s).", es: "Elimina {count} proyecto(s) guardado(s).", params: ["count"] },
  noProjectsYet: { en: "Nothing saved yet", es: "Todavía no hay nada guardado", params: [] },
  deleteAllProjectsBody: { en: "Delete all {count} saved project(s)? Their transcripts and copies of the audio will be removed. This cannot be undone.", es: "¿Eliminar los {count} proyecto(s) guardado(s)? Se borrarán sus transcripciones y sus copias del audio. Esta acción no se puede deshacer.", params: ["count"] },
  deleteAllProjectsDone: { en: "Deleted {count} project(s)", es: "Se han eliminado {count} proyecto(s)", params: ["count"] },
  deleteAllProjectsFailed: { en: "{count} project(s) could not be deleted", es: "No se pudieron eliminar {count} proyecto(s)", params: ["count"] },
  checkYtdlpUpdates: { en: "Check yt-dlp for updates", es: "Buscar actualizaciones de yt-dlp", params: [] },
  ytdlpOptionsInfo: { en: "Lexora AI uses yt-dlp for URL transcription.", es: "Lexora AI usa yt-dlp para transcribir desde URL.", params: [] },
  settingsTroubleshooting: { en: "Troubleshooting", es: "Solución de problemas", params: [] },
  copyLogs: { en: "Copy Logs", es: "Copiar registros", params: [] },
  logsFolder: { en: "Logs Folder", es: "Carpeta de registros", params: [] },
  tempFolder: { en: "Temporary files", es: "Archivos temporales", params: [] },
  resetApp: { en: "Reset Lexora AI", es: "Restablecer Lexora AI", params: [] },
  resetAskDialog: { en: "Are you sure you want to reset Lexora AI? App data will be cleared including models files.", es: "¿Seguro que quieres restablecer Lexora AI? Se borrarán los datos de la aplicación, incluidos los archivos de modelos.", params: [] },
  // Error dialog
  closeDialog: { en: "Close", es: "Cerrar", params: [] },
  errorTitle: { en: "Error", es: "Error", params: [] },
  modalErrorBody: { en: "A bug happened!", es: "¡Se ha producido un error!", params: [] },
  modalClose: { en: "Close", es: "Cerrar", params: [] },
  // Close guard and tray
  trayShow: { en: "Open Lexora AI", es: "Abrir Lexora AI", params: [] },
  trayHide: { en: "Hide Lexora AI", es: "Ocultar Lexora AI", params: [] },
  trayQuit: { en: "Quit Lexora AI", es: "Salir de Lexora AI", params: [] },
  confirmExit: { en: "Do you want to exit? Unsaved changes will be lost.", es: "¿Quieres salir?\nSe perderán los cambios no guardados.", params: [] },
} satisfies Record<string, Message>;

export type MessageKey = keyof typeof catalogue;
