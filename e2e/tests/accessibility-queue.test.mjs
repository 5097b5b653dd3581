// Accessibility of a recording not transcribed yet, the queue (cloud consent, failed jobs, its export
// menu) and the meeting prompt window's page: see accessibilityWalk.mjs.
import { describeWalkPart } from "../accessibilityWalk.mjs";

describeWalkPart("queue");
