// The player in the desktop window in MP4, Matroska and AVI video of half an hour: see
// ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["hearing.mp4", "hearing.mkv", "hearing.avi"]);
