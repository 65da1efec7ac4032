// Pyramids of big map images, made by the host: asking whether the current map has one (and, once it is on
// screen, asking ahead for the maps its gates lead to, so the host builds them early), and showing a map
// from its pyramid: its coarsest tile first, the whole map at once, then the tiles of the view.

import { invoke, isHosted } from '../bridge.js';
import { afterPaint } from '../core/after-paint.js';
import { stageEl } from '../core/dom.js';
import { flag, records } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';
import { isMapId } from '../core/pack-rules.js';
import { imgH, imgW, mapImg, writePicture } from '../core/state.js';
import { loadMapDetail } from '../map/map-index.js';

var GATES_ASKED_AHEAD = 12; // destinations asked ahead per map
// Hosted only; false from the first time the host turns the command down (a host without pyramids).
export var pyramidsOffered = isHosted;
var pyramidAnswers = new Map(); // image path -> an answer that stays true: "ready", or no pyramid for its size
var askedAhead = new Map(); // image path -> the answer to an ask made before its map opened, for that open

function askHostPyramid(relPath, prefetch) {
  return invoke('map_pyramid', { relPath: relPath, prefetch: prefetch }).then(
      function (a) {
        if (a && (a.state === 'ready' || (a.state === 'none' && a.reason === 'small'))) pyramidAnswers.set(relPath, a);
        return a;
      },
      function (err) {
        pyramidsOffered = false;
        console.info('主机不提供地图金字塔，使用整张图像:', err);
        return null;
      }
    );
}

// A pyramid the view can draw from: complete, or building with its coarsest level written.
function drawablePyramid(a) {
  if (!a || typeof a !== 'object') return null;
  if (!(a.state === 'ready' || (a.state === 'building' && a.levelsReady >= 1))) return null;
  var sane = a.width > 0 && a.height > 0 && a.tileSize > 0 && a.levels >= 1 && typeof a.tileUrl === 'string';
  return sane ? a : null;
}

var SINGLE_SIDE_MAX = 8192; // an image with a longer side cannot be drawn whole: wait for its pyramid
var PYRAMID_WAIT_MS = 60000; // how long, at most
var PYRAMID_POLL_MS = 250; // how often the host is asked again meanwhile

// The current map's pyramid, or null: draw the single image. isCurrent() says whether the open still is.
export async function pyramidFor(relPath, isCurrent) {
  if (!pyramidsOffered || typeof relPath !== 'string' || !relPath) return null;
  var ahead = askedAhead.get(relPath);
  askedAhead.delete(relPath);
  var a = pyramidAnswers.get(relPath) || (await (ahead || askHostPyramid(relPath, [])));
  var end = Date.now() + PYRAMID_WAIT_MS;
  while (a && a.state === 'building' && !drawablePyramid(a) && Math.max(a.width, a.height) > SINGLE_SIDE_MAX && Date.now() < end) {
    await new Promise(function (go) {
      setTimeout(go, PYRAMID_POLL_MS);
    });
    if (isCurrent && !isCurrent()) return null;
    a = await askHostPyramid(relPath, []);
  }
  return drawablePyramid(a);
}

// Asks the host about relPath's pyramid before its map opens (the first map, while boot still reads), so that
// the open finds the answer waiting.
export function askPyramidAhead(relPath) {
  if (!pyramidsOffered || typeof relPath !== 'string' || !relPath) return;
  if (pyramidAnswers.has(relPath) || askedAhead.has(relPath)) return;
  askedAhead.set(relPath, askHostPyramid(relPath, []));
}

export function setPyramidPicture(p) {
  writePicture(mapImg, p, p.width, p.height);
  stageEl.style.width = imgW + 'px';
  stageEl.style.height = imgH + 'px';
}

// The images of the maps rec's gates lead to, asked of the host once rec is on screen.
onMapEvent('picture arrived', function (e) {
  askAheadAfterPaint(e.rec, e.isCurrent);
});

export function askAheadAfterPaint(rec, isCurrent) {
  if (!pyramidsOffered) return;
  afterPaint(function () {
    if (isCurrent()) askAheadForGates(rec);
  });
}

async function askAheadForGates(rec) {
  var ids = [];
  records(rec.warps).forEach(function (w) {
    if (flag(w.has) && isMapId(w.to) && w.to !== rec.id && ids.indexOf(w.to) < 0 && ids.length < GATES_ASKED_AHEAD) ids.push(w.to);
  });
  if (!ids.length || typeof rec.img !== 'string') return;
  var dests = await Promise.all(
    ids.map(function (id) {
      return loadMapDetail(id).catch(function () {
        return null;
      });
    })
  );
  var paths = [];
  dests.forEach(function (d) {
    if (d && typeof d.img === 'string' && d.img !== rec.img && paths.indexOf(d.img) < 0 && !pyramidAnswers.has(d.img)) paths.push(d.img);
  });
  if (paths.length && pyramidsOffered) askHostPyramid(rec.img, paths);
}

// Set from outside only through its global name (globals.js): tests and the console tune it.
export function setPyramidsOffered(v) {
  pyramidsOffered = v;
}
