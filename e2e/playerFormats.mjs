// The transcript page's own player in the desktop window, in every format the import accepts, as
// a user meets it and hears it: a project per format whose media's pitch rises with its time (see
// chirpMedia.mjs), a line clicked before any Play, five clicks on the Seek slider while playing,
// and a click on it while paused after the media played to its end, then Play; each judged by
// where the sound at the speakers comes from. The test files desktop-player-*.test.mjs each take
// a share of the formats, so that they run side by side.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { chirpMedia } from "./chirpMedia.mjs";
import { startDesktopApp } from "./desktop.mjs";
import { eventually } from "./harness.mjs";
import { clickSlider, heardFrom, listenToSpeakers, openProjectWithMedia, playerElementState } from "./playerAtSpeakers.mjs";
import { writeProject } from "./transcriptProjects.mjs";

/** Where the line of each project begins, as a share of its media's length. */
const LINE_AT = 0.45;
/** How far from where it was asked a seek may be heard from: the engine lands on a frame's or keyframe's start. */
const HEARD_WITHIN_SECONDS = 2;
/** Where the Seek slider is clicked while playing, as shares of its width: far apart, so that each seek is told from the last. */
const SEEKS_AT = [0.83, 0.12, 0.64, 0.31, 0.94];

const two = (n) => String(n).padStart(2, "0");
/** A line's time as its Play button names it: minutes and seconds, hours first when there are any. */
const lineName = (seconds) => `(${two(Math.floor(seconds / 3600))}:)?${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;

const projectName = (name) => `Format ${name.replace(/\W+/g, "-")}`;

function assertHeardNear(heard, target, slack, what) {
  const off = heard.from - target;
  assert.ok(
    Math.abs(off) <= HEARD_WITHIN_SECONDS + slack,
    `${what}: heard from ${heard.from.toFixed(1)} s, ${off.toFixed(1)} s from ${target.toFixed(1)} s` +
      (heard.before.length ? ` (first a moment from ${JSON.stringify(heard.before)})` : ""),
  );
}

/** The player's media element: whether it ended. */
const ended = (session) => session.execute(() => document.querySelector("section[aria-label] audio")?.ended ?? false);

/** Defines one test per format of `names` (keys of chirpMedia.mjs's CHIRP_FORMATS), in one desktop window. */
export function playerFormatTests(names) {
  describe("the transcript page's player in the desktop window", () => {
    let media;
    let projects;
    let app;
    let speakers;

    before(async () => {
      media = await chirpMedia(names);
      projects = await mkdtemp(path.join(tmpdir(), "lexora-e2e-formats-"));
      for (const name of names) {
        const lineAt = Math.round(LINE_AT * media[name].seconds);
        await writeProject(projects, {
          name: projectName(name),
          mediaFile: media[name].path,
          segments: [
            { start: 0, stop: 500, text: "The hearing opens." },
            { start: lineAt * 100, stop: lineAt * 100 + 500, text: "The court resumes." },
          ],
        });
      }
      app = await startDesktopApp({
        settingsText: JSON.stringify({ "general.displayLanguage": "en-US", "transcription.projectsPath": projects, "transcription.soundOnFinish": false }),
      });
      // Wide, so that a pixel of the Seek slider is a short time of the media.
      await app.session.command("POST", "/window/rect", { x: 0, y: 0, width: 1900, height: 1000 });
      speakers = listenToSpeakers();
      await eventually(() => speakers.samples() > 0, "the speakers' monitor to deliver");
    });
    after(async () => {
      speakers?.stop();
      await app?.stop();
      if (projects) await rm(projects, { recursive: true, force: true });
    });

    for (const name of names) {
      test(`${name}: a line before any Play, seeks while playing and a click after the end are heard from where they were asked`, async () => {
        const { session } = app;
        const chirp = media[name];
        try {
          if (chirp.refused) {
            const recents = await session.getByRole("navigation", "Recents");
            await recents.clickRole("button", new RegExp(`^${projectName(name)}`));
            const message = await session.getByText("This media can't be played here: its format isn't supported.");
            assert.equal(await message.role(), "alert");
            await session.getByRole("heading", projectName(name));  // the page lives on
            return;
          }
          await openProjectWithMedia(session, projectName(name));
          const { duration } = await playerElementState(session);
          assert.ok(Math.abs(duration - chirp.seconds) < 0.5, `the player reads a length of ${duration} s, not ${chirp.seconds} s`);

          // A line clicked before any Play.
          const lineAt = Math.round(LINE_AT * chirp.seconds);
          const transcript = await session.getByRole("list", "Transcript");
          let since = speakers.samples();
          await transcript.clickRole("button", new RegExp(`^Play from ${lineName(lineAt)}$`));
          assertHeardNear(await heardFrom(speakers, chirp, since, `the line at ${lineAt} s`), lineAt, 0, "the line");

          // Seeks while playing.
          for (const [round, fraction] of SEEKS_AT.entries()) {
            since = speakers.samples();
            const { target, pixel } = await clickSlider(session, fraction, duration);
            const heard = await heardFrom(speakers, chirp, since, `seek ${round + 1}, to ${target.toFixed(1)} s`, { sought: true });
            assertHeardNear(heard, target, pixel, `seek ${round + 1}`);
          }

          // Played to its end, then a paused click at half and Play.
          await session.clickRole("button", "Pause");
          await clickSlider(session, 1 - 2 / duration, duration);
          await session.clickRole("button", "Play");
          await eventually(() => ended(session), "the media to play to its end");
          await session.getByRole("button", "Play");
          const { target, pixel } = await clickSlider(session, 0.5, duration);
          since = speakers.samples();
          await session.clickRole("button", "Play");
          assertHeardNear(await heardFrom(speakers, chirp, since, "Play after a click at half", { sought: true }), target, pixel, "Play after the end");
          await session.clickRole("button", "Pause");
        } catch (err) {
          const said = app.output().split("\n").filter((line) => /sought|asked again|media|error/i.test(line)).slice(-30);
          const element = JSON.stringify(await playerElementState(session).catch((e) => e.message));
          throw new Error(`${err.message}\nthe player's element: ${element}\n${said.join("\n")}`, { cause: err });
        }
      });
    }
  });
}
