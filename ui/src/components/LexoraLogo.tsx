// The product logo in its horizontal form: a mark and the word "Lexora", drawn in the current
// theme's colours so that one drawing serves the light and the dark rendering.
export function LexoraLogo({ label }: { label: string }) {
  return (
    <svg className="settings-logo" width="160" height="40" viewBox="0 0 160 40" role="img" aria-label={label}>
      <rect x="2" y="4" width="32" height="32" rx="9" fill="var(--primary)" />
      <path d="M12 12v16h13" fill="none" stroke="var(--primary-foreground)" strokeWidth="3.2" strokeLinecap="round" strokeLinejoin="round" />
      <circle cx="25" cy="13" r="2.6" fill="var(--signal)" />
      <text x="44" y="28" fontFamily="var(--font-sans)" fontSize="22" letterSpacing="-0.6">
        <tspan fontWeight="700" fill="var(--foreground)">
          Lexora
        </tspan>
        <tspan dx="6" fontWeight="500" fill="var(--muted-foreground)">
          AI
        </tspan>
      </text>
    </svg>
  );
}
