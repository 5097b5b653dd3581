// The player in the desktop window in Ogg media of an hour (Opus and Vorbis, every Ogg extension
// the import accepts): see ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["opus hearing.ogg", "vorbis hearing.ogg", "hearing.oga", "hearing.opus", "hearing.opic"]);
