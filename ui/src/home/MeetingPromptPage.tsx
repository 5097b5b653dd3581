// The page of the meeting prompt window; built with meeting detection's prompt.
export function MeetingPromptPage() {
  return null;
}
