// The screens that the frame places; each lives with its own feature.
export { HomeScreen } from "../../home/HomeScreen";
export { RecordingBar } from "../../home/RecordingBar";
export { TranscriptPage } from "../../transcript/TranscriptPage";
export { MediaPlayer } from "../../transcript/MediaPlayer";
export { RecentsSidebar } from "../../transcript/RecentsSidebar";
