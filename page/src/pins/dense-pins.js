// Dense maps: from DENSE_PINS_FROM pins shown, the pins are drawn on one canvas over the map (pins/dense/)
// rather than made one element each. Each DOM pin costs the engine's first paint of it ~4-10 ms on WebKitGTK's
// default path over software GL (bench/README.md, "Dense pins"): ten of them already take that frame past
// 100 ms, while the canvas shows 20 000 in about one frame. A gate the route takes next stays a DOM pin over
// the canvas, ringed and pulsing as on any map.

import { stageEl, viewportEl } from '../core/dom.js';
import { onMapEvent } from '../core/map-events.js';
import { QZPackLoader } from '../core/pack-loader.js';
import { viewNow } from '../view/view.js';
import { pinScaleText } from '../view/view-maths.js';
import { createDenseLayer } from './dense/layer.js';

export var DENSE_PINS_FROM = 20;
var dense = null;

onMapEvent('view changed', function (v) {
  if (dense) dense.setView(v);
});

function pinScale(s) {
  return Number(pinScaleText(s));
}

// A pack picture as something to draw: the asset address (hosted) or the decoded pack file (standalone).
function loadPicture(rel) {
  var mime = rel.slice(-5) === '.webp' ? 'image/webp' : 'image/png';
  return Promise.resolve(QZPackLoader.getBlobUrl(rel, mime)).then(function (url) {
    if (!url) return null;
    var img = new Image();
    img.src = url;
    return img.decode().then(function () {
      return img;
    });
  });
}

// pins: as densePin gives them, in drawing order.
export function showDensePins(pins) {
  clearDensePins();
  dense = createDenseLayer({ surface: viewportEl, before: stageEl, pins: pins, pinScale: pinScale, loadImage: loadPicture });
  dense.setView(viewNow());
}

export function clearDensePins() {
  if (dense) dense.destroy();
  dense = null;
}

// For tests and benchmarks: the layer shown, or null.
export function denseLayer() {
  return dense;
}
