// The file name proposed for an export: the transcript's name without a media extension, made
// safe for every file system we write to, and the format's extension.

const MEDIA_EXTENSIONS = new Set([
  // video
  "mp4", "mkv", "avi", "mov", "wmv", "webm", "mxf",
  // audio
  "mp3", "wav", "aac", "flac", "oga", "ogg", "opic", "opus", "m4a", "m4b", "wma",
]);

const MAX_NAME_LENGTH = 120;
const FALLBACK_NAME = "transcript";
const FALLBACK_EXTENSION = "txt";
const RESERVED_DEVICE_NAME = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$/i;

function withoutMediaExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot > 0 && MEDIA_EXTENSIONS.has(name.slice(dot + 1).toLowerCase())) return name.slice(0, dot);
  return name;
}

function safeBaseName(name: string): string {
  const cleaned = withoutMediaExtension(name)
    .replace(/[/\\?%*:|"<>]/g, "-")
    .replace(/[\u0000-\u001f]/g, "")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/^[. ]+|[. ]+$/g, "");
  // Cut by code points so a character outside the basic plane is never split in half.
  const cut = Array.from(cleaned).slice(0, MAX_NAME_LENGTH).join("");
  if (RESERVED_DEVICE_NAME.test(cut)) return `_${cut}`;
  return cut === "" ? FALLBACK_NAME : cut;
}

function safeExtension(extension: string): string {
  const cleaned = extension.replace(/[^\p{L}\p{N}]/gu, "").toLowerCase();
  return cleaned === "" ? FALLBACK_EXTENSION : cleaned;
}

/** "interview.mp4" with "vtt" gives "interview.vtt"; an empty name gives "transcript.<extension>". */
export function exportFileName(transcriptName: string, extension: string): string {
  return `${safeBaseName(transcriptName)}.${safeExtension(extension)}`;
}
