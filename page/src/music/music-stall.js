// A track that stops moving while it should play: WebKitGTK's player has been seen to stop at the start of a
// loop (about once in 400 loops of a short track here), still playing, with its data at hand. Seeking does not
// set it going again; loading the track again does, now and then only at the second try.

import { audio, startBgm } from './music.js';

export var BGM_STALL_MS = 3000; // a playing track whose position stands still this long is loaded again
var BGM_STALL_MAX_MS = 60000; // each reload that did not help doubles the wait, up to this
var BGM_STALL_CHECK_MS = 1000; // how often the position is looked at
export var bgmStallReloads = 0;
var bgmStallStreak = 0; // reloads since the position last moved
var bgmLastTime = -1;
var bgmLastMove = 0;

function checkBgmStall() {
  var now = performance.now();
  var t = audio.currentTime;
  if (t !== bgmLastTime) {
    bgmLastTime = t;
    bgmLastMove = now;
    bgmStallStreak = 0;
    return;
  }
  // Paused, failed or without a track: standing still is expected. A load that stands still is not: the
  // tracks come from this machine, and a reloaded player has been seen to stop too, still loading.
  if (audio.paused || audio.error || !audio.currentSrc) {
    bgmLastMove = now;
    return;
  }
  if (now - bgmLastMove < Math.min(BGM_STALL_MS * Math.pow(2, bgmStallStreak), BGM_STALL_MAX_MS)) return;
  console.warn('BGM 停在 ' + t.toFixed(3) + ' 秒，重新载入');
  bgmStallReloads++;
  bgmStallStreak++;
  bgmLastMove = now;
  audio.load();
  startBgm();
}

setInterval(checkBgmStall, BGM_STALL_CHECK_MS);

// Set from outside only through its global name (globals.js): tests and the console tune it.
export function setBgmStallMs(v) {
  BGM_STALL_MS = v;
}
