// Plain-language classification of a failed transcription, from the backend's error code and text.
import type { MessageKey } from "../i18n";

export type TranscriptionErrorKind =
  | "offline"
  | "service_unavailable"
  | "service_failed"
  | "file_too_large"
  | "file_not_found"
  | "disk_or_permission"
  | "unreadable_audio"
  | "unknown";

export interface ErrorKindMessages {
  title: MessageKey;
  body: MessageKey;
  tip: MessageKey;
}

export const errorKindMessages: Record<TranscriptionErrorKind, ErrorKindMessages> = {
  offline: {
    title: "transcribeErrorOfflineTitle",
    body: "transcribeErrorOfflineBody",
    tip: "transcribeErrorOfflineTip",
  },
  service_unavailable: {
    title: "transcribeErrorServiceUnavailableTitle",
    body: "transcribeErrorServiceUnavailableBody",
    tip: "transcribeErrorServiceUnavailableTip",
  },
  service_failed: {
    title: "transcribeErrorServiceFailedTitle",
    body: "transcribeErrorServiceFailedBody",
    tip: "transcribeErrorServiceFailedTip",
  },
  file_too_large: {
    title: "transcribeErrorFileTooLargeTitle",
    body: "transcribeErrorFileTooLargeBody",
    tip: "transcribeErrorFileTooLargeTip",
  },
  file_not_found: {
    title: "transcribeErrorFileNotFoundTitle",
    body: "transcribeErrorFileNotFoundBody",
    tip: "transcribeErrorFileNotFoundTip",
  },
  disk_or_permission: {
    title: "transcribeErrorDiskOrPermissionTitle",
    body: "transcribeErrorDiskOrPermissionBody",
    tip: "transcribeErrorDiskOrPermissionTip",
  },
  unreadable_audio: {
    title: "transcribeErrorUnreadableAudioTitle",
    body: "transcribeErrorUnreadableAudioBody",
    tip: "transcribeErrorUnreadableAudioTip",
  },
  unknown: {
    title: "transcribeErrorUnknownTitle",
    body: "transcribeErrorUnknownBody",
    tip: "transcribeErrorUnknownTip",
  },
};

const codeKinds = new Map<string, TranscriptionErrorKind>([
  ["cloud_network", "offline"],
  ["cloud_upload_failed", "offline"],
  ["cloud_unavailable", "service_unavailable"],
  ["cloud_rate_limit", "service_unavailable"],
  ["cloud_provider_failed", "service_failed"],
  ["cloud_result_expired", "service_failed"],
  ["cloud_file_too_large", "file_too_large"],
]);

// The phrases of the missing-file list must end at a word boundary, so that "os error 23" is
// not "os error 2" and "no such filesystem" is not "no such file".
const missingFile =
  /(?:audio file not found|path is not a file|file not found|no such file|os error [23])\b|cannot find the (?:file|path)/i;

const diskOrPermission =
  /failed to open audio file|failed to read file metadata|permission denied|access is denied|os error (?:5|13|28|32|39|112)\b|no space left|disk (?:full|is full)|not enough space|read-only file system|being used by another process/i;

const unreadableAudio = /invalid audio|unsupported (?:audio|format|codec)|could not decode|failed to decode|invalid data found/i;

/** The kind of a failure; the code decides for the service's failures, the text for the file's. */
export function classifyTranscriptionError(code?: string | null, message?: string | null): TranscriptionErrorKind {
  const byCode = code ? codeKinds.get(code) : undefined;
  if (byCode) return byCode;
  const text = message ?? "";
  if (missingFile.test(text)) return "file_not_found";
  if (diskOrPermission.test(text)) return "disk_or_permission";
  if (code === "invalid_audio" || unreadableAudio.test(text)) return "unreadable_audio";
  return "unknown";
}

const userErrorCodes = new Set(["invalid_audio", "invalid_request", "cloud_file_too_large"]);

/** Whose failure it was, as the analytics events report it. */
export function failureOwner(code?: string | null): "user" | "internal" {
  return code && userErrorCodes.has(code) ? "user" : "internal";
}

/** "[code] message" for support; each part only when present, "" when both are absent. */
export function technicalDetails(code?: string | null, message?: string | null): string {
  const parts: string[] = [];
  if (code) parts.push(`[${code}]`);
  const trimmedMessage = message?.trim();
  if (trimmedMessage) parts.push(trimmedMessage);
  return parts.join(" ");
}
