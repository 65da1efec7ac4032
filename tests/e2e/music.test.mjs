// Music in the real window: the audio element streams the track with byte ranges (206) and plays; with "auto" on,
// a map change switches the track and keeps playing without a further click; nothing needs a user gesture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { encodeWav } from '../page/lib/media.mjs';
import { hostSuite } from './lib/host.mjs';

const suite = hostSuite();

// Short tracks: the player loops them within a few seconds, and each loop asks the host for a byte range again.
const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '王城', bgm: 'town.wav', warps: [{ x: 10, y: 10, name: '原野', to: 1001, tx: 5, ty: 5, has: 1 }] },
      { id: 1001, n: '原野', bgm: 'field.wav', warps: [{ x: 5, y: 5, name: '王城', to: 1000, tx: 10, ty: 10, has: 1 }] },
    ],
    bgm: { 30: [{ file: 'town.wav', name: '城镇' }, { file: 'field.wav', name: '原野' }] },
    files: {
      'pack30/bgm/town.enc': encodeWav({ seconds: 1.5, hz: 440 }),
      'pack30/bgm/field.enc': encodeWav({ seconds: 1.5, hz: 660 }),
    },
  });

// Records every play() of the page's player with whether the page had a user activation at that moment.
function instrument(h) {
  return h.js(() => {
    window.__plays = [];
    const play = audio.play;
    audio.play = function () {
      __plays.push({ src: audio.src, active: navigator.userActivation.isActive });
      return play.apply(this, arguments);
    };
  });
}

const state = (h) =>
  h.js(() => ({
    src: audio.currentSrc || audio.src,
    paused: audio.paused,
    time: audio.currentTime,
    error: audio.error && audio.error.code,
    ready: audio.readyState,
    network: audio.networkState,
    seeking: audio.seeking,
    button: bgmPlayBtn.textContent,
    chosen: bgmSel.value,
    active: navigator.userActivation.isActive,
    everActive: navigator.userActivation.hasBeenActive,
  }));

// For a failed wait: what the player was doing and what the host served it.
const seen = (h, what) => async () =>
  `${what}\nplayer: ${JSON.stringify(await state(h))}\nhost: ${h.trace().filter((l) => l.startsWith('media ')).join(' | ')}`;

// Ranged requests the media player made for a track (the host's trace of its media endpoint).
const ranged = (h, track) =>
  h.trace().filter((l) => new RegExp(`^media 206 /?pack30/bgm/${track.replace('.', '\\.')} bytes=\\d+-\\d*$`).test(l)).length;

// The track plays on: its position moves, and it reaches its end and loops, which the player streams again from
// the host with a byte range (206).
async function playsOn(h, track, loops = 1) {
  const start = await h.until(async () => {
    const s = await state(h);
    return s.src.endsWith(`/pack30/bgm/${track}`) && !s.paused && s.time > 0 && s;
  }, seen(h, `${track} to play`));
  const before = ranged(h, track);
  await h.until(async () => {
    const s = await state(h);
    return !s.paused && s.src === start.src && s.time !== start.time;
  }, seen(h, `${track} to move on`));
  await h.until(() => ranged(h, track) >= before + loops, seen(h, `${track} to loop through a ranged request`));
  const s = await state(h);
  assert.equal(s.paused, false);
  assert.equal(s.src, start.src);
  assert.equal(s.error, null);
  return s;
}

test('started once by the user, the music follows the map through a gate without a further click or gesture', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  await instrument(h);
  // Map 1000's track is loaded silently.
  const silent = await state(h);
  assert.match(silent.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/pack30\/bgm\/town\.enc$/);
  assert.equal(silent.paused, true);
  assert.equal(silent.button, '▶ 播放BGM');

  await h.driver.findElement(By.id('bgm-play')).click();
  const town = await playsOn(h, 'town.enc');
  assert.equal(town.button, '⏸ 暂停BGM');
  assert.equal(town.error, null);

  // A WebDriver click is a real input event: it gives the page a user activation for five seconds, long enough to
  // cover a map change started by it. Let it run out, then let page code alone take the gate (its own handler, from
  // a timer; script is no user activation): the new map's track takes over and plays without any gesture.
  await h.until(async () => !(await state(h)).active, 'the user activation to expire', 20000);
  await h.js(() => setTimeout(() => document.querySelector('.pin-warp').click(), 0));
  await h.waitForMap(1001);
  const field = await playsOn(h, 'field.enc');
  assert.equal(field.chosen, 'field.wav');
  assert.equal(field.button, '⏸ 暂停BGM');
  const plays = await h.js(() => __plays);
  const last = plays[plays.length - 1];
  assert.ok(last.src.endsWith('/pack30/bgm/field.enc'), JSON.stringify(plays));
  assert.equal(last.active, false, JSON.stringify(plays));
  // Two tracks loaded, and the terminal has none of the engine's notices about optional GStreamer elements.
  assert.deepEqual(h.log().split('\n').filter((l) => /WebVTT|fakevideosink/.test(l)), []);
});

test('music starts without any user gesture, and the loop is served from the music cache', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  // Script run by the driver is no user activation, and neither is a click() made by script: the page's play button
  // handler runs exactly as for a user, but the document never sees a gesture.
  await h.js(() => setTimeout(() => bgmPlayBtn.click(), 0));
  const s = await playsOn(h, 'town.enc');
  assert.equal(s.everActive, false);
  assert.equal(s.button, '⏸ 暂停BGM');

  // The track on disk is now garbage; the player's next ranged requests still get the bytes read first.
  writeFileSync(join(h.dataDir, 'pack30/bgm/town.enc'), 'x');
  await playsOn(h, 'town.enc', 2);
  // One whole answer, and one more for each time the page loaded a stalled track again.
  const reloads = await h.js(() => bgmStallReloads);
  const whole = h.trace().filter((l) => /^media 200 /.test(l)).length;
  assert.ok(whole >= 1 && whole <= 1 + reloads, `${reloads} reloads\n${h.trace().join('\n')}`);
});
