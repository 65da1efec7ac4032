// The view's one writer (setView) and what follows each change: the stage transform, the pins' scale and
// culling, a redraw. Also the fit, the zoom about the centre, and tiles to image pixels for the current picture.

var viewportEl = $('viewport');
var stageEl = $('stage');

// Every change of scale, panX and panY goes through here.
function setView(v) {
  scale = v.scale;
  panX = v.panX;
  panY = v.panY;
  applyTransform();
}

function viewNow() {
  return { scale: scale, panX: panX, panY: panY };
}

// Shows the view as it is now.
function applyTransform() {
  stageEl.style.transform = 'translate(' + panX + 'px, ' + panY + 'px) scale(' + scale + ')';
  scalePins(scale);
  cullPins();
  scheduleDraw();
}

function fitView() {
  if (!imgW || !imgH) return;
  setView(fittedView(viewportEl.clientWidth, viewportEl.clientHeight, imgW, imgH));
}

function zoomAtCentre(ns) {
  setView(zoomAbout(viewNow(), viewportEl.clientWidth / 2, viewportEl.clientHeight / 2, ns));
}

function gameToImgPx(x, y, m) {
  return tileToImgPx(x, y, m, imgW, imgH);
}

function imgPxToGame(rx, ry, m) {
  return imgPxToTile(rx, ry, m, imgW, imgH);
}
