// The player in the desktop window in Ogg Vorbis of an hour, under each name the import accepts
// for it: see ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["vorbis hearing.ogg", "hearing.oga"]);
