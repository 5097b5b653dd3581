// The player in the desktop window in QuickTime and WebM video of half an hour, and an MXF
// project, which the window does not play and says so: see ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["hearing.mov", "hearing.webm", "hearing.mxf"]);
