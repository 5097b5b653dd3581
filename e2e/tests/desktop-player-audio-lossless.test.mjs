// The player in the desktop window in WAV and FLAC of half an hour: see ../playerFormats.mjs.
import { playerFormatTests } from "../playerFormats.mjs";

playerFormatTests(["hearing.wav", "hearing.flac"]);
