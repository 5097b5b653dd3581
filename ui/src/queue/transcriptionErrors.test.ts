import { describe, expect, it } from "vitest";
import { catalogue } from "../i18n";
import {
  classifyTranscriptionError,
  errorKindMessages,
  failureOwner,
  technicalDetails,
  type TranscriptionErrorKind,
} from "./transcriptionErrors";

describe("classifyTranscriptionError", () => {
  it.each<[string | null | undefined, string | null | undefined, TranscriptionErrorKind]>([
    // The service's own failures are decided by their code, whatever the text says.
    ["cloud_network", "Could not resolve host: api.example.com", "offline"],
    ["cloud_network", "the deployment setting CLOUD_API_BASE is not set", "offline"],
    ["cloud_upload_failed", "upload of part 3 failed: Permission denied", "offline"],
    ["cloud_unavailable", "the transcription service is temporarily unavailable (overloaded)", "service_unavailable"],
    ["cloud_rate_limit", "too many requests", "service_unavailable"],
    ["cloud_provider_failed", "the transcription service could not process this audio (bad_audio)", "service_failed"],
    ["cloud_result_expired", "the result is no longer available", "service_failed"],
    ["cloud_file_too_large", "the audio is longer than 8 hours", "file_too_large"],
    // The file checks of the transcribe command.
    ["invalid_request", "Audio file not found: /home/ana/hearing.mp3", "file_not_found"],
    ["invalid_request", "Path is not a file: /home/ana/Hearings", "file_not_found"],
    // ffmpeg's and the system's texts, passed on by the audio preparation.
    ["invalid_audio", "could not prepare the audio for upload: /m/a.mp3: No such file or directory", "file_not_found"],
    ["invalid_audio", "Failed to read (os error 2)", "file_not_found"],
    ["internal_error", "open C:\\a.wav: The system cannot find the path specified. (os error 3)", "file_not_found"],
    [null, "The system cannot find the file specified.", "file_not_found"],
    ["invalid_audio", "could not prepare the audio for upload: /m/a.mp3: Permission denied", "disk_or_permission"],
    ["internal_error", "write /tmp/zuvo_temp/x.wav: No space left on device", "disk_or_permission"],
    ["internal_error", "Access is denied. (os error 5)", "disk_or_permission"],
    ["internal_error", "(os error 32)", "disk_or_permission"],
    ["internal_error", "The process cannot access the file because it is being used by another process.", "disk_or_permission"],
    ["internal_error", "There is not enough space on the disk. (os error 112)", "disk_or_permission"],
    ["internal_error", "Read-only file system", "disk_or_permission"],
    ["invalid_audio", "Failed to open audio file", "disk_or_permission"],
    ["invalid_audio", "could not split the audio into parts: Disk full", "disk_or_permission"],
    ["invalid_audio", "could not prepare the audio for upload: x.bin: Invalid data found when processing input", "unreadable_audio"],
    ["internal_error", "INVALID DATA FOUND when processing input", "unreadable_audio"],
    ["internal_error", "Unsupported codec with id 0", "unreadable_audio"],
    ["internal_error", "Failed to decode frame", "unreadable_audio"],
    ["invalid_audio", "the audio has no finite duration", "unreadable_audio"],
    ["invalid_audio", undefined, "unreadable_audio"],
    ["internal_error", "ffmpeg not found", "unknown"],
    ["internal_error", "unexpected server response: invalid type: null, expected u64", "unknown"],
    // Near misses: a longer number or word after the phrase is another failure.
    ["internal_error", "Failed to read (os error 23)", "unknown"],
    ["internal_error", "(os error 21)", "unknown"],
    ["internal_error", "(os error 50)", "unknown"],
    ["internal_error", "(os error 130)", "unknown"],
    ["internal_error", "(os error 1120)", "unknown"],
    ["internal_error", "(os error 281)", "unknown"],
    ["internal_error", "no such filesystem type", "unknown"],
    ["internal_error", "Path is not a filesystem root", "unknown"],
    ["invalid_audio", "Failed to read (os error 23)", "unreadable_audio"],
    // An unknown code, or one named like an object's own property, decides nothing.
    ["toString", "", "unknown"],
    ["constructor", "permission denied", "disk_or_permission"],
    ["", "", "unknown"],
    [undefined, undefined, "unknown"],
  ])("[%s] %s → %s", (code, message, kind) => {
    expect(classifyTranscriptionError(code, message)).toBe(kind);
  });

  it("gives every kind a title, body and tip of the catalogue", () => {
    for (const keys of Object.values(errorKindMessages)) {
      for (const key of [keys.title, keys.body, keys.tip]) expect(catalogue[key].en).not.toBe("");
    }
  });
});

describe("failureOwner", () => {
  it.each([
    ["invalid_audio", "user"],
    ["invalid_request", "user"],
    ["cloud_file_too_large", "user"],
    ["cloud_network", "internal"],
    ["internal_error", "internal"],
    [undefined, "internal"],
  ])("%s is the %s's failure", (code, owner) => {
    expect(failureOwner(code)).toBe(owner);
  });
});

describe("technicalDetails", () => {
  it.each<[string | undefined, string | undefined, string]>([
    ["internal_error", "ffmpeg not found", "[internal_error] ffmpeg not found"],
    ["internal_error", "  ffmpeg not found\n", "[internal_error] ffmpeg not found"],
    [undefined, "ffmpeg not found", "ffmpeg not found"],
    ["cloud_network", undefined, "[cloud_network]"],
    ["cloud_network", "   ", "[cloud_network]"],
    [undefined, undefined, ""],
  ])("[%s] %s → %j", (code, message, text) => {
    expect(technicalDetails(code, message)).toBe(text);
  });
});
