// The texts of the one persistent progress notification.

/** The title: the message, or the fallback ("Loading...") when it is empty. */
export function progressToastTitle(message: string, fallback: string): string {
  return message === "" ? fallback : message;
}

/** The description: the progress as a whole percentage, or none. */
export function progressToastDescription(progress: number | null): string | undefined {
  return progress === null || !Number.isFinite(progress) ? undefined : `${Math.round(progress)}%`;
}
