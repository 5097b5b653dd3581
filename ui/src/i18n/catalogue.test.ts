import { describe, expect, it } from "vitest";
import { catalogue } from "./catalogue";

// Every message key the interface uses; a key missing from the catalogue, or one nobody asked for,
// fails the count and the comparison below.
const expectedKeys = [
  "languageenglish", "languagespanish",
  "askForDownloadModel", "downloadModel",
  "toggleRecents", "updateAvailableOpenRecents", "dropToAddToQueue", "loading", "crashedRecently",
  "newTranscription",
  "general", "privacy", "transcription", "recordingSettings", "aiSection", "advanced", "autoExport",
  "aiSummaryTask", "aiDictationTask", "settings", "whatsNew", "back", "aiEditPrompt",
  "displayLanguage", "selectLanguage", "theme", "light", "dark", "generalBehavior", "closeToTray",
  "generalTrayInfo", "launchAtStartup", "launchAtStartupInfo", "preventSleep", "generalAwakeInfo",
  "appTitle", "generalHelp", "projectLink", "reportIssue", "supportTheProject", "discordCommunity",
  "couldNotEnableLaunchAtStartup", "couldNotDisableLaunchAtStartup", "analyticsEnabled",
  "analyticsDisabledWarning", "saveProjects", "saveProjectsInfo", "privacyPolicy", "language",
  "autoExportSummaryLine", "autoExportBeside", "autoExportProjects", "autoExportFolder",
  "autoExportInfo", "autoExportChange", "playSoundOnFinish", "focusWindowOnFinish", "projectsFolder",
  "resetToDefault", "changeProjectsFolder", "deleteAllProjects", "deleteAllProjectsInfo",
  "noProjectsYet", "deleteAllProjectsBody", "deleteAllProjectsDone", "deleteAllProjectsFailed",
  "deleteAllProjectsError",
  "checkYtdlpUpdates", "ytdlpOptionsInfo", "settingsTroubleshooting", "copyLogs", "logsFolder",
  "tempFolder", "resetApp", "resetAskDialog",
  "closeDialog", "errorTitle", "modalErrorBody", "modalClose", "dismissNotification",
  "trayShow", "trayHide", "trayQuit", "confirmExit",
  // Work that could not reach its project.
  "projectNotSaved", "projectChangesNotSaved", "confirmExitRecording", "confirmExitRecordingUnsaved",
  "savingBeforeExit", "projectChangesKept", "transcriptKept", "unsavedChanges", "unsavedChangesInfo", "confirmExitUnwritten",
  "recordingStillRunning", "recordingSaving",
  "quitRecordingWaitsTitle", "quitRecordingWaitsHeld", "quitRecordingWaitsChoice", "quitRecordingWaitsWait",
  "quitRecordingWaitsQuitNow", "quitWaitsForRoom", "quitWaitsForRoomInfo",
  "fromFile", "record", "fromLink", "dropFilesHere", "orClickToBrowse", "recognizeSpeakers",
  "noMatches",
  "startRecord", "stopRecording", "recordingStarting", "recordingStoppedWaits", "microphone", "speakers", "noRecord", "recordingRecoveredWarning",
  "recordingRecovered", "recordingRecoveryFailed",
  "audioDevicesUnavailable", "audioDevicesRetry",
  "error",
  "recordStorageDiskFull", "recordStorageNotWritten", "recordStorageHeld", "recordStorageLosing", "recordStorageLost", "recordStorageStopped",
  "recordStorageFreeSpace", "recordNoAudioFrom",
  "meetingDetection", "supportedMeetingServices", "meetingDetectionInfo", "recordingControls",
  "autoTranscribeAfterRecording", "autoTranscribeAfterRecordingInfo", "recordingShortcutEnabled",
  "recordingShortcutEnabledInfo", "recordingShortcut", "recordingShortcutInfo", "noDefaultMicrophone",
  "systemAudioPermissionInfo", "recordingShortcutStartFailed", "recordingShortcutStopFailed",
  "recordingShortcutRegistrationFailed", "changeShortcut", "pressShortcutKeys",
  "globalHotkeyShortcut", "shortcutNeedsModifier", "popular",
  "meetingPromptTitle", "meetingPromptDescription", "systemAudioPermission", "meetingPromptDismiss",
  "meetingPromptStart",
  "supportsFormats", "transcribeEngineStoppedBatchStopped", "speakerPrefix", "exportTranscript",
  "exportSummary", "autoExportSkipped", "autoExportFallback", "batchFinishedExported", "openFolder",
  "cloudConsentTitleMany", "cloudConsentTitle", "cloudConsentBody", "cloudConsentReminder",
  "cloudConsentRemember", "cloudConsentCancel", "cloudConsentAccept", "cloudSettingsTitle",
  "cloudSettingsDescription", "cloudSettingsAsk", "cloudSettingsAskInfo", "cloudSettingsAuditLog",
  "transcribeErrorOfflineTitle", "transcribeErrorOfflineBody", "transcribeErrorOfflineTip",
  "transcribeErrorServiceUnavailableTitle", "transcribeErrorServiceUnavailableBody",
  "transcribeErrorServiceUnavailableTip", "transcribeErrorServiceFailedTitle",
  "transcribeErrorServiceFailedBody", "transcribeErrorServiceFailedTip",
  "transcribeErrorFileTooLargeTitle", "transcribeErrorFileTooLargeBody",
  "transcribeErrorFileTooLargeTip", "transcribeErrorFileNotFoundTitle",
  "transcribeErrorFileNotFoundBody", "transcribeErrorFileNotFoundTip",
  "transcribeErrorDiskOrPermissionTitle", "transcribeErrorDiskOrPermissionBody",
  "transcribeErrorDiskOrPermissionTip", "transcribeErrorUnreadableAudioTitle",
  "transcribeErrorUnreadableAudioBody", "transcribeErrorUnreadableAudioTip",
  "transcribeErrorUnknownTitle", "transcribeErrorUnknownBody", "transcribeErrorUnknownTip",
  "progressStepEngine", "progressStepAudio", "progressStepSpeakers", "progressStepTranscribe",
  "progressStepTranscribePercent", "progressStepSave", "stageShortReadingAudio",
  "stageShortTranscribing", "stageShortSaving", "stageShortPreparing", "errorCardWhatToTry",
  "errorCardRetry", "errorCardShowDetails", "errorCardHideDetails", "errorCardDetailsHint", "copy",
  "copied", "progressHeadingWaiting", "progressWaitingInfo", "progressElapsed", "progressEstimating",
  "progressStop", "progressStopping", "progressHeading", "progressKeepWorking", "progressPreview",
  "progressRemainingLessThanMinute", "progressRemainingAboutMinute", "progressRemainingMinutes",
  "progressRemainingHours", "batchLabel", "batchProgress", "batchTimeLeft", "batchFinishedHeadline",
  "batchCountExported", "batchCountSkipped", "batchCountFallback", "batchCountFailed",
  "batchFinishedFiles", "batchShowDetails", "batchHideDetails", "dismiss",
  "askForInstallYtdlpTitle", "askForInstallYtdlpMessage", "installNow", "cancel", "downloadingYtdlp",
  "ytdlpUpdateAvailable", "ytdlpUpdateAfterFailure", "ytdlpUpdateAvailableInfo", "updateNow",
  "linksSkipped", "downloading", "linkOfTotal", "pasteAnotherLink", "pasteMediaLink", "addLink",
  "transcribe", "removeLink", "worksWith", "moreSources",
  "batchFinishedTitle",
  "searchTranscript", "exportThisTranscript", "exportAllFinished", "autoExportOn", "autoExportOff",
  "exportDialogTitle", "transcriptGeneratedRecord", "aborting", "newSession", "viewOptions",
  "textSize", "textSizeSmall", "textSizeMedium", "textSizeLarge", "textDirection",
  "hearingAnalysisTab", "files", "transcribeTook", "transcribed", "autoExportRowExported",
  "autoExportRowSkipped", "autoExportRowFallback", "autoExportRowFailed", "queued",
  "couldNotOpenFolder", "saveSuccess", "findHere", "audioCopyUnavailable", "showInFolder", "play",
  "pause", "playbackRateControl", "save", "seek", "mediaUnplayable", "mediaMissing",
  "searchRecents", "inProgress", "recents", "noRecentTranscripts", "updateVersion", "resizeSidebar",
  "transcriptActions", "reTranscribe", "rename", "delete", "justNow", "minutesAgo", "hoursAgo",
  "daysAgo", "transcriptName", "deleteTranscript", "deleteTranscriptBody", "couldNotOpenProject",
  "projectFileUnreadable", "projectFileNotJson", "projectFileIncomplete",
  "recordingReady", "recordingReadyInfo", "noMatchingLines", "playFromHere", "editLine",
  "assignSpeaker", "renameSpeaker", "speakerOfThisLine", "newSpeaker", "jumpToPlaying",
  "presetSummary", "presetMeetingNotes", "presetTldr", "presetTranslate", "presetArticle",
  "presetPunctuation", "presetFormal", "presetCasual", "presetCustom", "summaryFailed",
  "analysisFailed", "noParticipantsIdentified", "participantsIdentified",
  "identifyParticipantsFailed", "successAction", "participantsSuggestionHint", "applyParticipants",
  "discardParticipants",
  "askFailed", "summaryTab", "summarizeLoading", "retrySummary", "regenerateSummary",
  "summarizeTranscript", "segmentsTab", "customizeSummary", "analyzingHearing",
  "regenerateHearingAnalysis", "analyzeHearing", "identifyingParticipants", "identifyParticipants",
  "promptMustContainPlaceholder", "aiSummaryTitle", "aiAssistedSynthesis", "aiContentNoticeLabel",
  "aiContentNotice", "summaryPart", "aiAnswersTitle", "removeQuestion", "aiAnswerLabel",
  "askTranscript", "askHearingPlaceholder", "askSend", "aiAnalysisTitle", "hearingReadyToReview",
  "analysisJumpHint", "analysisPart", "analysisEmptyState", "analysisQuestions", "analysisAnswers",
  "analysisObjections", "analysisRelevantStatements", "analysisContradictions", "analysisTimeline",
  "confidenceHigh", "confidenceMedium", "confidenceLow", "analysisLabelFact",
  "analysisLabelAdmission", "analysisLabelDenial", "analysisLabelRuling", "analysisLabelPromise",
  "analysisLabelOther", "jumpToAudio",
  "aiTasks", "autoSummarizeOnFinish", "autoSummarizeOnFinishInfo", "connection", "llmPlatform",
  "llmApiKey", "infoLlmApiKey", "pasteApiKey", "llmModel", "ollamaBaseUrl", "baseUrl", "apiKey",
  "optionalLocalServerKey", "contextSize", "infoContextSize", "contextSizeRuleOfThumb",
  "aiTestConnection", "aiTestOk", "checkError", "aiTestInfo", "runLlmCheck",
  "settingsUsageAndBilling", "setMonthlySpendLimit", "llmCurrentCost", "aiSummaryTaskInfo",
  "aiDictationTaskInfo", "aiPresets", "llmPrompt", "placeholderTranscript", "placeholderLanguage",
  "placeholderSpeakers", "placeholderText", "aiTryIt", "aiTrySample", "aiTryEmpty",
  "exportFormatText", "exportFormatTextDescription", "exportFormatMarkdown",
  "exportFormatMarkdownDescription", "exportFormatSrt", "exportFormatSrtDescription",
  "exportFormatVtt", "exportFormatVttDescription", "exportFormatHtml", "exportFormatHtmlDescription",
  "exportFormatJson", "exportFormatJsonDescription", "exportFormatCsv", "exportFormatCsvDescription",
  "exportFormatDocx", "exportFormatDocxDescription", "exportFormatPdf", "exportFormatPdfDescription",
  "exportDialogDescription", "format", "exportOptions", "exportContent", "showTimestamps",
  "showSpeakers", "exportPreview", "exportPreviewAriaLabel", "exportCopy", "exportSave",
  "exportCopied", "exportSaveFailed", "pdfUndrawableCharacters", "autoExportFormats", "autoExportWhere", "autoExportBesideExample",
  "autoExportProjectsInfo", "autoExportChooseFolder", "autoExportNoFolderYet", "autoExportReplace",
  "autoExportReplaceInfo",
  "askForUpdateTitle", "askForUpdateBody", "confirmUpdate", "cancelUpdate", "askForRelaunchTitle",
  "askForRelaunchBody", "askForRelaunchBodyRecording", "confirmRelaunch", "cancelRelaunch", "updatingModalTitle",
  "updatingModalBody",
  // Names for assistive technology: the skip link, a row's actions and a line's time button.
  "skipToContent", "transcriptActionsFor", "playFromTime",
];

const parameterNames = new Set([
  "count", "total", "version", "minutes", "detail", "formats", "done", "error", "percent", "ms", "part",
  "names", "where", "days", "name", "progress", "hours", "current", "source", "rate", "time", "duration",
  "placeholder", "folder", "reason",
  // The example file name of auto-export's "next to each recording" choice.
  "target",
  // The characters a PDF had to leave out.
  "characters",
]);

// Texts that read the same in both languages: the product name, format names and words Spanish shares.
const sameInBothLanguages = new Set([
  "appTitle", "general", "errorTitle", "error", "presetFormal", "autoExportSummaryLine", "batchProgress", "linkOfTotal",
  "exportFormatMarkdown", "exportFormatSrt", "exportFormatVtt", "exportFormatHtml", "exportFormatJson",
  "exportFormatCsv", "exportFormatDocx", "exportFormatPdf",
]);

const placeholders = (text: string) => [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
const rows = Object.entries(catalogue);

describe("message catalogue", () => {
  it("holds exactly the expected keys", () => {
    expect(expectedKeys).toHaveLength(482);
    expect(new Set(expectedKeys).size).toBe(482);
    expect(Object.keys(catalogue).sort()).toEqual([...expectedKeys].sort());
  });

  it("gives every message an English and a Spanish text with the same parameters", () => {
    for (const [key, message] of rows) {
      expect(message.en.trim(), key).not.toBe("");
      expect(message.es.trim(), key).not.toBe("");
      const english = placeholders(message.en);
      expect(placeholders(message.es), key).toEqual(english);
      expect([...message.params].sort(), key).toEqual(english);
    }
  });

  it("uses only the known parameter names", () => {
    const used = new Set(rows.flatMap(([, message]) => message.params));
    expect([...used].filter((name) => !parameterNames.has(name))).toEqual([]);
  });

  it("translates every text except the ones that read the same in Spanish", () => {
    const untranslated = rows.filter(([, m]) => m.en === m.es).map(([key]) => key);
    expect(untranslated.filter((key) => !sameInBothLanguages.has(key))).toEqual([]);
  });

  it("keeps the product name untranslated", () => {
    for (const [key, message] of rows) {
      if (message.en.includes("Lexora AI")) expect(message.es, key).toContain("Lexora AI");
    }
  });

  it.each([
    ["appTitle", "Lexora AI", "Lexora AI", []],
    ["confirmExit", "Do you want to exit? Unsaved changes will be lost.", "¿Quieres salir?\nSe perderán los cambios no guardados.", []],
    ["meetingPromptTitle", "{source} meeting detected", "Se ha detectado una reunión de {source}", ["source"]],
    ["linksSkipped", "{count} of {total} links could not be downloaded", "No se pudieron descargar {count} de {total} enlaces", ["count", "total"]],
    ["daysAgo", "{days}d ago", "hace {days} d", ["days"]],
    ["askForDownloadModel", "Would you like to download the model from the website", "¿Quieres descargar el modelo desde el sitio web?", []],
    ["languageenglish", "English", "Inglés", []],
    ["languagespanish", "Spanish", "Español", []],
    ["selectLanguage", "Select Language", "Seleccionar idioma", []],
    ["displayLanguage", "Display language", "Idioma de la interfaz", []],
  ] as const)("has the fixed row %s", (key, en, es, params) => {
    const message = (catalogue as Record<string, { en: string; es: string; params: readonly string[] }>)[key];
    expect(message).toEqual({ en, es, params: [...params].sort() });
  });
});
