// The player in the desktop window in every video format the import accepts, half an hour each
// (MXF, which the window does not play, is said to be unplayable): see ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["hearing.wmv", "hearing.mp4", "hearing.mkv", "hearing.avi", "hearing.mov", "hearing.webm", "hearing.mxf"]);
