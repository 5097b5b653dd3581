// Accessibility of the transcript page: its speaker pop-over, view options, AI menu, fine-tune
// dialog, search, export dialog, a toast, and the summary and analysis tabs: see accessibilityWalk.mjs.
import { describeWalkPart } from "../accessibilityWalk.mjs";

describeWalkPart("transcript");
