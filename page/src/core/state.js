// What several parts read: the map shown, the view and the picture. Each has one writer, named beside it;
// everyone else only reads.

export var curMap = null; // the record shown (navigation)
export var curMapId = null; // the id curMap was opened with: what the history keeps, even for a record without one (navigation)

// The view: image pixel (x, y) is drawn at viewport pixel (panX + x * scale, panY + y * scale) (setView).
export var scale = 1;
export var panX = 0;
export var panY = 0;

// The picture: the current map's image and its size in pixels, 1 x 1 while there is none (setPicture, dropPicture).
// A big map is drawn from its pyramid instead: then mapPyramid is set and mapImg stays null (setPyramidPicture).
export var mapImg = null;
export var mapPyramid = null;
export var imgW = 1;
export var imgH = 1;

// The assignments themselves, for the writers named above: a module's bindings are read-only to its importers.
export function writeMap(rec, id) {
  curMap = rec;
  curMapId = id;
}
export function writeView(s, x, y) {
  scale = s;
  panX = x;
  panY = y;
}
export function writePicture(img, pyramid, w, h) {
  mapImg = img;
  mapPyramid = pyramid;
  imgW = w;
  imgH = h;
}
