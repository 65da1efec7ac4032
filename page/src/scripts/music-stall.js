// A track that stops moving while it should play: WebKitGTK's player has been seen to stop at the start of a
// loop (about once in 400 loops of a short track here), still playing, with its data at hand. Seeking does not
// set it going again; loading the track again does.

var BGM_STALL_MS = 3000; // a playing track whose position stands still this long is loaded again
var BGM_STALL_CHECK_MS = 1000; // how often the position is looked at
var bgmStallReloads = 0;
var bgmLastTime = -1;
var bgmLastMove = 0;

function checkBgmStall() {
  var now = performance.now();
  var t = audio.currentTime;
  // Paused, seeking or waiting for data: standing still is expected.
  if (audio.paused || audio.seeking || audio.readyState < 3 || t !== bgmLastTime) {
    bgmLastTime = t;
    bgmLastMove = now;
    return;
  }
  if (now - bgmLastMove < BGM_STALL_MS) return;
  console.warn('BGM 停在 ' + t.toFixed(3) + ' 秒，重新载入');
  bgmStallReloads++;
  bgmLastMove = now;
  audio.load();
  startBgm();
}

setInterval(checkBgmStall, BGM_STALL_CHECK_MS);
