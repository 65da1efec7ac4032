// Drawing the picture from its pyramid: the tiles of the level that matches the scale which meet the view;
// where one is not decoded yet, the part of the nearest coarser tile that is, scaled up.

var lastTileView = null; // {level, cx, cy: the view's centre in image pixels, drawn: keys drawn sharp}

function drawTiles(vw, vh, ratio) {
  var p = mapPyramid;
  var r = visibleRect(panX, panY, scale, imgW, imgH, vw, vh);
  if (!r) return;
  var k = tileLevelFor(scale, ratio, p.levels);
  var g = tilesMeeting(p, k, r);
  if (!g) return;
  var view = { level: k, cx: r.sx + r.sw / 2, cy: r.sy + r.sh / 2, drawn: new Set() };
  lastTileView = view;
  var lacking = [];
  var snap = function (v) {
    return Math.round(v * ratio) / ratio;
  };
  for (var row = g.r0; row <= g.r1; row++) {
    for (var col = g.c0; col <= g.c1; col++) {
      var b = tileImageRect(p, k, col, row);
      var dx = snap(panX + b.x0 * scale);
      var dy = snap(panY + b.y0 * scale);
      var dw = snap(panX + b.x1 * scale) - dx;
      var dh = snap(panY + b.y1 * scale) - dy;
      var key = tileKey(k, col, row);
      var t = tileCache.get(key);
      if (t) {
        // A level-k pixel is 2^k image pixels: the last column and row may reach past the image, clipped here.
        var f = Math.pow(2, k);
        ctx.imageSmoothingEnabled = scale < 1;
        ctx.drawImage(t.bmp, 0, 0, Math.min(t.bmp.width, (b.x1 - b.x0) / f), Math.min(t.bmp.height, (b.y1 - b.y0) / f), dx, dy, dw, dh);
        view.drawn.add(key);
        continue;
      }
      lacking.push({ key: key, k: k, c: col, r: row, d: Math.abs(b.x0 + b.x1 - 2 * view.cx) + Math.abs(b.y0 + b.y1 - 2 * view.cy) });
      drawFromCoarser(p, k, col, row, b, dx, dy, dw, dh, view);
    }
  }
  // The coarsest tile first (everything falls back to it), then the view's centre outwards.
  lacking.sort(function (a, b2) {
    return a.d - b2.d;
  });
  var top = p.levels - 1;
  if (!tileCache.has(tileKey(top, 0, 0))) lacking.unshift({ key: tileKey(top, 0, 0), k: top, c: 0, r: 0 });
  wantTiles(lacking);
}

// The part of tile (c, r) of level k, image rectangle b, drawn from the finest coarser tile that is decoded.
function drawFromCoarser(p, k, c, r, b, dx, dy, dw, dh, view) {
  for (var j = k + 1; j < p.levels; j++) {
    var at = parentTile(k, c, r, j);
    var t = cachedTile(j, at.c, at.r);
    if (!t) continue;
    var f = Math.pow(2, j);
    var origin = tileImageRect(p, j, at.c, at.r);
    // Level-j pixels of the parent's bitmap, which may be narrower than its full tile at the edges.
    var sx = (b.x0 - origin.x0) / f;
    var sy = (b.y0 - origin.y0) / f;
    var sw = Math.min((b.x1 - b.x0) / f, t.bmp.width - sx);
    var sh = Math.min((b.y1 - b.y0) / f, t.bmp.height - sy);
    if (!(sw > 0) || !(sh > 0)) return;
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(t.bmp, sx, sy, sw, sh, dx, dy, dw, dh);
    view.drawn.add(tileKey(j, at.c, at.r));
    return;
  }
}
