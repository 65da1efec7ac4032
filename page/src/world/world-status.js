// The host's world index (hosted mode only): its bridge commands, the build's progress bar, and the start of
// it all once the first map is on screen, so that building never competes with start-up.

import { invoke, isHosted } from '../bridge.js';
import { afterPaint } from '../core/after-paint.js';
import { $, str } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';

var WORLD_POLL_MS = 500; // how often the progress is asked for while the index builds

export var worldHosted = isHosted; // standalone pages have no index: its views stay hidden
export var worldStarted = false; // the first map has been painted and world_status asked
export var worldState = null; // the last world_status answer
var worldWaiters = []; // run once, when the build has finished (ready or failed)

var worldProgressEl = $('world-progress');

// A world_* command: its answer parsed; rejections (the host's message texts) stay rejections.
export function worldInvoke(name, args) {
  return invoke(name, args);
}

function worldBuilding() {
  return !!worldState && worldState.state === 'building';
}

export function worldCount(v) {
  return typeof v === 'number' && isFinite(v) && v >= 0 ? Math.floor(v) : 0;
}

export function renderWorldProgress() {
  var building = worldBuilding();
  worldProgressEl.hidden = !building;
  if (!building) return;
  var done = worldCount(worldState.done);
  var total = worldCount(worldState.total);
  worldProgressEl.querySelector('.wp-text').textContent =
    '正在建立全图索引 ' + (total ? done + '/' + total : '…');
  var share = total ? Math.min(1, done / total) : 0;
  worldProgressEl.querySelector('.wp-fill').style.width = (share * 100).toFixed(1) + '%';
  // A progress bar is not a live region: its values change silently on every poll.
  worldProgressEl.setAttribute('aria-valuemax', String(total || 1));
  worldProgressEl.setAttribute('aria-valuenow', String(total ? Math.min(done, total) : 0));
  worldProgressEl.setAttribute('aria-valuetext', total ? done + '/' + total : '正在开始');
}

function pollWorldStatus() {
  worldInvoke('world_status').then(
    function (st) {
      var wasBuilding = worldState === null || worldBuilding();
      worldState = st && typeof st === 'object' ? st : { state: 'failed', message: '无效的索引状态' };
      renderWorldProgress();
      if (worldBuilding()) {
        setTimeout(pollWorldStatus, WORLD_POLL_MS);
        return;
      }
      if (worldState.state === 'failed') console.warn('全图索引失败: ' + str(worldState.message));
      if (wasBuilding) worldFinished();
    },
    function (err) {
      worldState = { state: 'failed', message: str(err) };
      renderWorldProgress();
      console.warn('全图索引不可用: ' + str(err));
      worldFinished();
    }
  );
}

function worldFinished() {
  var waiters = worldWaiters;
  worldWaiters = [];
  waiters.forEach(function (fn) {
    fn();
  });
}

// fn runs when the build has finished (at once when it has).
export function whenWorldFinished(fn) {
  if (worldState && !worldBuilding()) fn();
  else worldWaiters.push(fn);
}

// Called once a map's picture is set and its pins placed; the first time, the index is asked for after that
// frame is painted.
onMapEvent('picture arrived', function () {
  worldMapPainted();
});

export function worldMapPainted() {
  if (!worldHosted) return;
  if (worldStarted) return;
  worldStarted = true;
  afterPaint(function () {
    pollWorldStatus();
    startHooks.forEach(function (fn) {
      fn();
    });
  });
}

var startHooks = []; // what runs once the index has been asked for (the world search)

export function whenWorldStarted(fn) {
  startHooks.push(fn);
}

// Set from outside only through its global name (globals.js): tests and the console tune it.
export function setWorldState(v) {
  worldState = v;
}
