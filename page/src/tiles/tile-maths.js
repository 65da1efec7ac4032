// The pyramid's pure maths: the level for a scale, the tiles of a level that meet a part of the image, the
// part of the image a tile covers and a tile's address. No state, no DOM.
//
// A pyramid {width, height, tileSize, levels, tileUrl}: level 0 is the full image, level k the image scaled
// by 1/2^k (ceil of each side), cut into tileSize squares from its top-left corner (the last column and row
// smaller). The last level is a single tile of the whole map.

// The coarsest level whose pixels are still no bigger than a device pixel at scale s.
export function tileLevelFor(s, ratio, levels) {
  var k = Math.floor(Math.log2(1 / (s * ratio)) + 1e-9);
  if (!(k > 0)) return 0;
  return Math.min(levels - 1, k);
}

function levelSide(side, k) {
  return Math.ceil(side / Math.pow(2, k));
}

// Columns c0..c1 and rows r0..r1 of level k that meet the image rectangle r ({sx, sy, sw, sh} in image
// pixels), or null when none do.
export function tilesMeeting(p, k, r) {
  var span = p.tileSize * Math.pow(2, k); // image pixels per tile
  var cols = Math.ceil(levelSide(p.width, k) / p.tileSize);
  var rows = Math.ceil(levelSide(p.height, k) / p.tileSize);
  var g = {
    c0: Math.max(0, Math.floor(r.sx / span)),
    r0: Math.max(0, Math.floor(r.sy / span)),
    c1: Math.min(cols - 1, Math.ceil((r.sx + r.sw) / span) - 1),
    r1: Math.min(rows - 1, Math.ceil((r.sy + r.sh) / span) - 1),
  };
  return g.c1 >= g.c0 && g.r1 >= g.r0 ? g : null;
}

// The image pixels tile (c, r) of level k covers: [x0, x1) x [y0, y1), clipped to the image.
export function tileImageRect(p, k, c, r) {
  var span = p.tileSize * Math.pow(2, k);
  return {
    x0: c * span, y0: r * span,
    x1: Math.min((c + 1) * span, p.width), y1: Math.min((r + 1) * span, p.height),
  };
}

export function tileUrlOf(p, k, c, r) {
  return p.tileUrl.replace('{level}', k).replace('{column}', c).replace('{row}', r);
}

// The tile of level j (coarser than k) that holds tile (c, r) of level k.
export function parentTile(k, c, r, j) {
  var d = Math.pow(2, j - k);
  return { c: Math.floor(c / d), r: Math.floor(r / d) };
}
