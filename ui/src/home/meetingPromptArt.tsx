// The prompt's pictures: the meeting services' marks, the application's badge and the option
// icons. All are decoration; the texts beside them carry the meaning.
import { icon } from "../components/icons";
import type { MeetingSource } from "../shell/meetingPrompt";

const hidden = { "aria-hidden": true, focusable: false } as const;

/** The service's mark: Google Meet for "meet", Zoom for "zoom", Microsoft Teams otherwise. */
export function ServiceLogo({ source, size = 28 }: { source: MeetingSource; size?: number }) {
  if (source === "meet") {
    return (
      <svg width={size} height={size} viewBox="0 0 28 28" {...hidden}>
        <rect width="28" height="28" rx="7" fill="#fff" />
        <path d="M5 9.5A2.5 2.5 0 0 1 7.5 7H15a2.5 2.5 0 0 1 2.5 2.5V12H5z" fill="#2684fc" />
        <path d="M5 12h12.5v6.5A2.5 2.5 0 0 1 15 21H7.5A2.5 2.5 0 0 1 5 18.5z" fill="#00ac47" />
        <path d="m17.5 12 5.5-4.2v12.4L17.5 16z" fill="#ffba00" />
        <rect x="0.5" y="0.5" width="27" height="27" rx="6.5" fill="none" stroke="#dadce0" />
      </svg>
    );
  }
  if (source === "zoom") {
    return (
      <svg width={size} height={size} viewBox="0 0 28 28" {...hidden}>
        <rect width="28" height="28" rx="7" fill="#0b5cff" />
        <rect x="5.5" y="9.5" width="11.5" height="9" rx="2.2" fill="#fff" />
        <path d="m18.2 12.4 4.3-3v9.2l-4.3-3z" fill="#fff" />
      </svg>
    );
  }
  return (
    <svg width={size} height={size} viewBox="0 0 28 28" {...hidden}>
      <rect width="28" height="28" rx="7" fill="#5059c9" />
      <circle cx="20.5" cy="8.5" r="3" fill="#7b83eb" />
      <rect x="4" y="7" width="14" height="14" rx="2" fill="#4b53bc" />
      <path d="M7.5 10.5h7v2h-2.5V18h-2v-5.5H7.5z" fill="#fff" />
    </svg>
  );
}

/** The application's mark, round. */
export function AppBadge({ size = 20 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" {...hidden}>
      <circle cx="32" cy="32" r="32" fill="#1f2a44" />
      <path d="M22 16h8v26h16v8H22z" fill="#f4f6fb" />
      <circle cx="44" cy="23" r="6" fill="#e0a43a" />
    </svg>
  );
}

export const MicrophoneIcon = icon(
  <>
    <rect x="9" y="2" width="6" height="12" rx="3" />
    <path d="M19 10v1a7 7 0 0 1-14 0v-1M12 18v4M8 22h8" />
  </>,
);

export const SpeakerIcon = icon(
  <>
    <path d="M11 5 6 9H3v6h3l5 4z" />
    <path d="M15.5 8.5a5 5 0 0 1 0 7M19 5a10 10 0 0 1 0 14" />
  </>,
);

export const CheckIcon = icon(<path d="M20 6 9 17l-5-5" />, 3.5);
