// Chooses the page of this window from the address: the meeting prompt alone (no router,
// providers, error boundary or toasts), or the main application.
import { MeetingPromptPage } from "../home/MeetingPromptPage";
import { MainApplication } from "./MainApplication";
import { pageForSearch } from "./startSequence";

export function WindowRoot({ search }: { search: string }) {
  return pageForSearch(search) === "meeting-prompt" ? <MeetingPromptPage /> : <MainApplication />;
}
