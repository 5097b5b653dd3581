// The player in the desktop window in Ogg Opus of an hour, under each name the import accepts for
// it: see ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["opus hearing.ogg", "hearing.opus", "hearing.opic"]);
