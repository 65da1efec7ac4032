// Dots stamped into one pixel buffer and put on the canvas at once: a frame's cost grows with the pixels
// the dots cover, not with a draw call per dot (20 000 calls take a WebKitGTK frame ~50 ms).

import { DOT_BLEED, paintDot } from './look.js';
import { DOT_PX } from './geometry.js';
import { makeCanvas } from './atlas.js';

// The dot of a look painted at d device px per CSS px: its pixels (RGBA, not premultiplied) and size.
export function dotStamp(look, d) {
  const side = Math.max(1, Math.ceil((DOT_PX + 2 * DOT_BLEED) * d));
  const c = makeCanvas(side, side);
  const g = c.getContext('2d');
  g.setTransform(d, 0, 0, d, 0, 0);
  paintDot(g, look, side / d / 2, side / d / 2);
  return { side, data: g.getImageData(0, 0, side, side).data };
}

// Lays a stamp with its centre at (cx, cy) (device px, rounded) over the buffer, source over.
export function stamp(buf, bw, bh, s, cx, cy) {
  const x0 = Math.round(cx - s.side / 2);
  const y0 = Math.round(cy - s.side / 2);
  const src = s.data;
  for (let y = Math.max(0, -y0), ye = Math.min(s.side, bh - y0); y < ye; y++) {
    let o = ((y0 + y) * bw + x0) * 4;
    let p = y * s.side * 4;
    const xs = Math.max(0, -x0);
    const xe = Math.min(s.side, bw - x0);
    o += xs * 4;
    p += xs * 4;
    for (let x = xs; x < xe; x++, o += 4, p += 4) {
      const sa = src[p + 3];
      if (!sa) continue;
      const da = buf[o + 3];
      if (sa === 255 || !da) {
        buf[o] = src[p];
        buf[o + 1] = src[p + 1];
        buf[o + 2] = src[p + 2];
        buf[o + 3] = sa;
        continue;
      }
      const a = sa / 255;
      const b = (da / 255) * (1 - a);
      const out = a + b;
      buf[o] = (src[p] * a + buf[o] * b) / out;
      buf[o + 1] = (src[p + 1] * a + buf[o + 1] * b) / out;
      buf[o + 2] = (src[p + 2] * a + buf[o + 2] * b) / out;
      buf[o + 3] = out * 255;
    }
  }
}
