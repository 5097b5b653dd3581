// Accessibility of the settings dialog at each of its sections, its display-language picker and its
// shortcut recorder: see accessibilityWalk.mjs.
import { describeWalkPart } from "../accessibilityWalk.mjs";

describeWalkPart("settings");
