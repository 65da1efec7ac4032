// The view's one writer (setView) and what follows each change: the stage transform, then 'view changed' (the
// pins' scale and culling, a redraw). Also the fit, the zoom about the centre, and tiles to image pixels for the current picture.

import { stageEl, viewportEl } from '../core/dom.js';
import { emitMapEvent } from '../core/map-events.js';
import { imgH, imgW, panX, panY, scale, writeView } from '../core/state.js';
import { fittedView, imgPxToTile, tileToImgPx, zoomAbout } from './view-maths.js';

// Every change of scale, panX and panY goes through here.
export function setView(v) {
  writeView(v.scale, v.panX, v.panY);
  applyTransform();
}

export function viewNow() {
  return { scale: scale, panX: panX, panY: panY };
}

// Shows the view as it is now.
export function applyTransform() {
  stageEl.style.transform = 'translate(' + panX + 'px, ' + panY + 'px) scale(' + scale + ')';
  emitMapEvent('view changed', { scale: scale, panX: panX, panY: panY });
}

export function fitView() {
  if (!imgW || !imgH) return;
  setView(fittedView(viewportEl.clientWidth, viewportEl.clientHeight, imgW, imgH));
}

export function zoomAtCentre(ns) {
  setView(zoomAbout(viewNow(), viewportEl.clientWidth / 2, viewportEl.clientHeight / 2, ns));
}

export function gameToImgPx(x, y, m) {
  return tileToImgPx(x, y, m, imgW, imgH);
}

export function imgPxToGame(rx, ry, m) {
  return imgPxToTile(rx, ry, m, imgW, imgH);
}
