// The player in the desktop window in every audio format the import accepts but Ogg, half an
// hour each: see ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["hearing.wma", "hearing.aac", "hearing.m4a", "hearing.m4b", "hearing.mp3", "hearing.wav", "hearing.flac"]);
