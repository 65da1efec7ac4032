// Music: the track list, the current map's track, play and pause, the volume, and the newest request winning.

import { $, str } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';
import { QZPackLoader } from '../core/pack-loader.js';
import { bgmPackFile } from '../core/pack-rules.js';
import { curMap } from '../core/state.js';
import { BGM_LIST, INDEX_BY_ID, whenIndexChanged } from '../map/map-index.js';
import { syncToggleStripSoon } from '../panels/frame.js';

var FALLBACK_BGM = 'qzbgm_m1.wav'; // the track the play button starts when nothing else is chosen
export var bgmWantPlay = false;
export var curBgmFile = '';
var bgmLoadSeq = 0; // only the newest track request may set the source

export var bgmPlayBtn = $('bgm-play');
export var bgmSel = $('bgm-sel');
var bgmAuto = $('bgm-auto');
var bgmVol = $('bgm-vol');

export var audio = document.createElement('audio');
audio.loop = true;
audio.volume = 0.5;

// Names of the tracks in the lists of later indexes (pack 60's): a map's track missing from the options is
// named from them.
var otherTrackNames = Object.create(null);

// The first index with a music list fills the options.
whenIndexChanged(function (e) {
  if (e.musicListed) renderBgmOptions();
  else if (e.music) noteTrackNames(e.music);
});

function noteTrackNames(tracks) {
  tracks.forEach(function (b) {
    if (b && typeof b === 'object' && b.name && !(str(b.file) in otherTrackNames)) otherTrackNames[str(b.file)] = str(b.name);
  });
}

function addTrackOption(file, name) {
  var o = document.createElement('option');
  o.value = file;
  var short = file.replace('.wav', '');
  o.textContent = '🎵 ' + (name ? name + ' (' + short + ')' : short);
  bgmSel.appendChild(o);
}

export function renderBgmOptions() {
  bgmSel.textContent = '';
  BGM_LIST.forEach(function (b) {
    if (!b || typeof b !== 'object') return;
    addTrackOption(str(b.file), str(b.name));
  });
  if (curMap && curMap.bgm === curBgmFile) listMapTrack(curMap);
  syncToggleStripSoon();
}

function hasTrackOption(file) {
  for (var i = 0; i < bgmSel.options.length; i++) if (bgmSel.options[i].value === file) return true;
  return false;
}

// The chooser shows the track a map plays even when the first music list lacks it: added after that list,
// named by a later list or by the record.
function listMapTrack(rec) {
  var file = str(rec.bgm);
  if (!file || hasTrackOption(file)) return;
  addTrackOption(file, otherTrackNames[file] || str(rec.bgmn));
  syncToggleStripSoon();
}

// A source that failed leaves the element unpaused with nothing to play: that is not playing.
function isBgmPlaying() {
  return !audio.paused && !audio.error && !!(audio.getAttribute('src') || audio.currentSrc);
}

audio.addEventListener('error', function () {
  updateBgmBtn();
});

export function updateBgmBtn() {
  var playing = isBgmPlaying();
  bgmPlayBtn.classList.toggle('playing', playing);
  bgmPlayBtn.textContent = playing ? '⏸ 暂停BGM' : '▶ 播放BGM';
}

function bgmFirstPack() {
  var e = curMap ? INDEX_BY_ID[curMap.id] : undefined;
  return (e && e.pk) || '30';
}

export function startBgm() {
  bgmWantPlay = true;
  var p;
  try {
    p = audio.play();
  } catch (err) {
    p = Promise.reject(err);
  }
  Promise.resolve(p).then(updateBgmBtn, function (err) {
    console.warn('BGM 无法播放:', err);
    updateBgmBtn();
  });
}

export async function playBgmFile(file, forcePlay) {
  if (!file) return;
  file = String(file);
  if (curMap && str(curMap.bgm) === file) listMapTrack(curMap);
  bgmSel.value = file;
  if (forcePlay) bgmWantPlay = true;
  if (file !== curBgmFile) {
    curBgmFile = file;
    var seq = ++bgmLoadSeq;
    var first = bgmFirstPack();
    var url = '';
    try {
      url = await QZPackLoader.getBlobUrl(bgmPackFile(first, file), 'audio/mpeg');
    } catch (err1) {
      try {
        url = await QZPackLoader.getBlobUrl(bgmPackFile(first === '30' ? '60' : '30', file), 'audio/mpeg');
      } catch (err2) {
        console.warn('无法加载 BGM ' + file + ':', err2);
      }
    }
    // A newer track request has taken over while this one waited.
    if (seq !== bgmLoadSeq) return;
    if (url) audio.src = url;
  }
  if (forcePlay || bgmWantPlay) startBgm();
  else updateBgmBtn();
}

onMapEvent('map opened', function (e) {
  syncMapBgm(e.rec);
});

export function syncMapBgm(rec) {
  if (!rec || !rec.bgm) return;
  if (bgmAuto.checked) playBgmFile(rec.bgm, false);
}

bgmPlayBtn.onclick = function () {
  if (isBgmPlaying()) {
    bgmWantPlay = false;
    audio.pause();
    updateBgmBtn();
    return;
  }
  playBgmFile(bgmSel.value || (curMap && curMap.bgm) || FALLBACK_BGM, true);
};

bgmSel.onchange = function () {
  playBgmFile(bgmSel.value, true);
};

bgmVol.oninput = function () {
  audio.volume = Number(bgmVol.value);
};
