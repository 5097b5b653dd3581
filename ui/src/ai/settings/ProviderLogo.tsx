// Small marks of the three model platforms, drawn for the platform picker.
import type { AiPlatform } from "../../settings/aiSettings";

export function ProviderLogo({ platform, size = 16 }: { platform: AiPlatform; size?: number }) {
  const common = { width: size, height: size, viewBox: "0 0 24 24", "aria-hidden": true, className: `provider-logo provider-logo-${platform}` } as const;
  if (platform === "ollama")
    return (
      <svg {...common} fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round">
        <path d="M8 9V4.5a1.5 1.5 0 0 1 3 0V8M13 8V4.5a1.5 1.5 0 0 1 3 0V9" />
        <path d="M6 20v-5.5A6 6 0 0 1 12 8.5a6 6 0 0 1 6 6V20" />
        <circle cx="10" cy="14" r="0.9" fill="currentColor" />
        <circle cx="14" cy="14" r="0.9" fill="currentColor" />
      </svg>
    );
  if (platform === "openai")
    return (
      <svg {...common} fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinejoin="round">
        <path d="M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9z" />
        <path d="M12 8l3.5 2v4L12 16l-3.5-2v-4z" />
      </svg>
    );
  return (
    <svg {...common} fill="currentColor">
      {[0, 30, 60, 90, 120, 150].map((angle) => (
        <rect key={angle} x="11" y="3" width="2" height="18" rx="1" transform={`rotate(${angle} 12 12)`} />
      ))}
    </svg>
  );
}
