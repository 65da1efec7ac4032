// What several parts read: the map shown, the view and the picture. Each has one writer, named beside it;
// everyone else only reads.

var curMap = null; // the record shown (navigation)
var curMapId = null; // the id curMap was opened with: what the history keeps, even for a record without one (navigation)

// The view: image pixel (x, y) is drawn at viewport pixel (panX + x * scale, panY + y * scale) (setView).
var scale = 1;
var panX = 0;
var panY = 0;

// The picture: the current map's image and its size in pixels, 1 x 1 while there is none (setPicture, dropPicture).
// A big map is drawn from its pyramid instead: then mapPyramid is set and mapImg stays null (setPyramidPicture).
var mapImg = null;
var mapPyramid = null;
var imgW = 1;
var imgH = 1;
