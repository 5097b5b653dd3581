// Accessibility of the home screen (its language picker and its record, link and file panels) and
// of the recents (a row's actions menu, the re-transcribe dialog): see accessibilityWalk.mjs.
import { describeWalkPart } from "../accessibilityWalk.mjs";

describeWalkPart("home");
