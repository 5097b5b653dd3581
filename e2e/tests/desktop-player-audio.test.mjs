// The player in the desktop window in MPEG-4 audio (M4A, M4B) and MP3 of half an hour: see
// ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["hearing.m4a", "hearing.m4b", "hearing.mp3"]);
