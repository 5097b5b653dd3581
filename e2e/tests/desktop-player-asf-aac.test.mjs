// The player in the desktop window in WMA, WMV and raw AAC of half an hour, which the window's
// engine is handed as Matroska copies: see ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["hearing.wma", "hearing.wmv", "hearing.aac"]);
