// A dense pin layer drawn on one canvas over the map: sprites, labels and dots painted once into an atlas at
// the zoom's raster scale and copied from there, drawn in the next animation frame after the view changes
// and never otherwise; the pointer found by a grid of the pins that take it (gates and dungeons).
//
//   const layer = createDenseLayer({ surface, before, pins, pinScale, loadImage });
//   layer.setView({ scale, panX, panY });
//
// surface     the element under the map's pointer events (the viewport): the canvas goes into it, sized to it
// before      the child of surface the canvas goes before (what must lie over the layer), or null
// pins        in drawing order (later over earlier): { kind: 'warps' | 'npcs' | 'enc' | 'gath' | 'dung',
//             x, y: image pixels, text: the label's text, icon: picture path or '' (before the text),
//             sprite: picture path or '' (above the label), lv1: flag (encounters), title: tooltip,
//             open: what a click on it does, or null }
// pinScale    scale -> a pin's own scale at that view scale
// loadImage   picture path -> promise of something drawable (an <img> or ImageBitmap)

import { PointGrid } from './grid.js';
import { hitBox, labelBox, labelSize, spriteBox, spriteSize, DOT_PX, SPRITE_MAX } from './geometry.js';
import { priorityOrder, placeLabels, stepScale, zoomStep } from './labels.js';
import { LABEL_BLEED, SPRITE_BLEED, labelFont, lookOf, paintLabel, paintSprite } from './look.js';
import { Atlas, makeCanvas } from './atlas.js';
import { dotStamp, stamp } from './dots.js';
import { textMeasurer } from './measure.js';

const TAKES_POINTER = { warps: true, dung: true };
const RASTER_STEPS = 4; // raster scales per doubling: a label is drawn at most 19 % below the size it was painted
const PAINT_BUDGET_MS = 6; // painting labels into the atlas, a frame; the rest in the next frames
const HIT_CELL = 256; // image pixels
const PLACEMENTS_KEPT = 16;
const SETTLE_MS = 150; // a zoom shows the last frame scaled until the wheel has rested this long
const PENDING_MAX = 48; // labels left unpainted that are redrawn one by one; more, and the next frame is drawn whole
const MAX_SCALED = 4; // a zoom farther than this from the last frame is drawn afresh at once

export function rasterScale(devicePx) {
  return Math.pow(2, Math.ceil(Math.log2(devicePx) * RASTER_STEPS - 1e-9) / RASTER_STEPS);
}

export function createDenseLayer({ surface, before = null, pins, pinScale, loadImage = null, now = () => performance.now(), cpuCanvas = false }) {
  const n = pins.length;
  let destroyed = false;
  const canvas = document.createElement('canvas');
  canvas.className = 'dense-pins';
  canvas.style.cssText = 'position:absolute;left:0;top:0;width:100%;height:100%;pointer-events:none';
  surface.insertBefore(canvas, before);
  const ctx = canvas.getContext('2d', { willReadFrequently: cpuCanvas });
  const font = labelFont(getComputedStyle(surface).fontFamily || 'sans-serif');

  // Label sizes, measured once.
  const xs = new Float64Array(n);
  const ys = new Float64Array(n);
  const ws = new Float64Array(n);
  const hs = new Float64Array(n);
  const measureCtx = makeCanvas(1, 1).getContext('2d');
  measureCtx.font = font;
  const measure = textMeasurer(measureCtx);
  let widest = DOT_PX;
  let tallest = 0;
  for (let i = 0; i < n; i++) {
    const p = pins[i];
    xs[i] = p.x;
    ys[i] = p.y;
    const size = labelSize(measure(p.text), !!p.icon);
    ws[i] = size.w;
    hs[i] = size.h;
    widest = Math.max(widest, size.w);
    tallest = Math.max(tallest, size.h + (p.sprite ? SPRITE_MAX + 1 : 0));
  }
  const order = priorityOrder(pins.map((p) => p.kind));
  const placements = new Map(); // zoom step -> Uint8Array
  const pointerPins = [];
  for (let i = 0; i < n; i++) if (TAKES_POINTER[pins[i].kind]) pointerPins.push(i);
  const hitGrid = new PointGrid(
    pointerPins.map((i) => xs[i]),
    pointerPins.map((i) => ys[i]),
    HIT_CELL,
  );

  const images = new Map(); // path -> { img, users: pin indices whose label shows it }
  const atlases = new Map(); // raster scale -> Atlas (the current one and the one before)
  let view = null;
  let raf = 0;
  let hovered = -1;
  let cssW = 0;
  let cssH = 0;
  let dpr = 0;
  let frames = 0;
  let drawMs = 0; // the last frame's drawing, on the main thread
  let lastTitle = surface.getAttribute('title');

  function placement(scale) {
    const step = zoomStep(scale);
    let shown = placements.get(step);
    if (!shown) {
      const s = stepScale(step);
      shown = placeLabels({ xs, ys, ws, hs }, order, pinScale(s) / s);
      if (placements.size >= PLACEMENTS_KEPT) placements.delete(placements.keys().next().value);
      placements.set(step, shown);
    }
    return shown;
  }

  function image(path, user) {
    let rec = images.get(path);
    if (!rec) {
      rec = { img: null, users: [] };
      images.set(path, rec);
      if (loadImage) {
        Promise.resolve()
          .then(() => loadImage(path))
          .then((img) => {
            if (!img || destroyed) return;
            rec.img = img;
            for (const a of atlases.values()) for (const u of rec.users) a.forget(u);
            drawn = null;
            schedule();
          })
          .catch(() => {});
      }
    }
    if (user >= 0) rec.users.push(user);
    return rec;
  }
  for (let i = 0; i < n; i++) {
    if (pins[i].icon) image(pins[i].icon, i);
    if (pins[i].sprite) image(pins[i].sprite, -1);
  }

  function atlasFor(r) {
    let a = atlases.get(r);
    if (!a) {
      a = new Atlas();
      atlases.set(r, a);
      // The one before stays, to stand in while labels are painted at the new scale.
      for (const k of [...atlases.keys()]) if (k !== r && atlases.size > 2) atlases.delete(k);
    }
    return a;
  }

  function otherAtlas(r) {
    for (const [k, a] of atlases) if (k !== r) return a;
    return null;
  }

  function paintLabelEntry(atlas, i, r) {
    const [l, t, rt, b] = LABEL_BLEED;
    const rec = pins[i].icon ? images.get(pins[i].icon) : null;
    return atlas.put(i, (ws[i] + l + rt) * r, (hs[i] + t + b) * r, (c, x, y) => {
      c.setTransform(r, 0, 0, r, x + l * r, y + t * r);
      paintLabel(c, lookOf(pins[i].kind, pins[i].lv1), 0, 0, ws[i], hs[i], pins[i].text, font, !!pins[i].icon, rec && rec.img);
    });
  }

  function spriteEntry(atlas, path, img, r) {
    const key = 'sprite ' + path;
    const size = spriteSize(img.naturalWidth || img.width, img.naturalHeight || img.height);
    return atlas.get(key) || atlas.put(key, (size.w + 2 * SPRITE_BLEED) * r, (size.h + 2 * SPRITE_BLEED) * r, (c, x, y) => {
      c.setTransform(1, 0, 0, 1, 0, 0);
      paintSprite(c, img, x + SPRITE_BLEED * r, y + SPRITE_BLEED * r, size.w * r, size.h * r, r);
    });
  }

  // Copies an entry painted at raster scale r with its box's top left at (bx, by) CSS px at pin scale 1,
  // less its bleed (bl, bt), for a pin whose point is at (sx, sy) device px; d: device px per CSS px.
  function blit(e, r, sx, sy, bx, by, bl, bt, d) {
    const k = d / r;
    ctx.drawImage(e.source, e.x, e.y, e.w, e.h, sx + (bx - bl) * d, sy + (by - bt) * d, e.w * k, e.h * k);
  }

  // The sprite and label of pin i (its dot is drawn with the others); false when its label is not painted yet.
  function drawPin(i, shown, d, r, atlas, older, budget) {
    const sx = (view.panX + xs[i] * view.scale) * dpr;
    const sy = (view.panY + ys[i] * view.scale) * dpr;
    const p = pins[i];
    if (p.sprite) {
      const rec = images.get(p.sprite);
      if (rec && rec.img) {
        const e = spriteEntry(atlas, p.sprite, rec.img, r);
        const size = spriteSize(rec.img.naturalWidth || rec.img.width, rec.img.naturalHeight || rec.img.height);
        const box = spriteBox(size.w, size.h, hs[i]);
        if (e) blit(e, r, sx, sy, box[0], box[1], SPRITE_BLEED, SPRITE_BLEED, d);
      }
    }
    if (!shown[i]) return true;
    const box = labelBox(ws[i], hs[i]);
    let e = atlas.get(i);
    let er = r;
    if (!e && budget.left > 0) {
      const t = now();
      e = paintLabelEntry(atlas, i, r);
      budget.left -= now() - t;
    }
    if (!e && older) {
      e = older.atlas.get(i);
      er = older.r;
    }
    if (e) blit(e, er, sx, sy, box[0], box[1], LABEL_BLEED[0], LABEL_BLEED[1], d);
    return er === r && !!e;
  }

  // The dots of list, stamped into one buffer whose device-px rectangle (rx, ry, rw, rh) is put on the canvas
  // (replacing what was there) before anything else is drawn in it.
  let dotPixels = null;
  const stamps = new Map(); // look -> stamp at stampScale
  let stampScale = 0;
  function drawDots(list, d, rx, ry, rw, rh) {
    if (d !== stampScale) {
      stamps.clear();
      stampScale = d;
    }
    const w = canvas.width;
    const h = canvas.height;
    if (!dotPixels || dotPixels.width !== w || dotPixels.height !== h) dotPixels = ctx.createImageData(w, h);
    const buf = dotPixels.data;
    if (rw === w && rh === h) buf.fill(0);
    else for (let y = ry; y < ry + rh; y++) buf.fill(0, (y * w + rx) * 4, (y * w + rx + rw) * 4);
    const lift = (DOT_PX / 2) * d;
    for (const i of list) {
      const look = lookOf(pins[i].kind, pins[i].lv1);
      let s = stamps.get(look);
      if (!s) stamps.set(look, (s = dotStamp(look, d)));
      stamp(buf, w, h, s, (view.panX + xs[i] * view.scale) * dpr, (view.panY + ys[i] * view.scale) * dpr - lift);
    }
    ctx.putImageData(dotPixels, 0, 0, rx, ry, rw, rh);
  }

  // One dot over what is drawn (the pin under the pointer), from its stamp.
  function drawDotOver(i, d) {
    const look = lookOf(pins[i].kind, pins[i].lv1);
    let s = stamps.get(look);
    if (!s || d !== stampScale) s = dotStamp(look, d);
    const one = new ImageData(new Uint8ClampedArray(s.data), s.side, s.side);
    const c = makeCanvas(s.side, s.side);
    c.getContext('2d').putImageData(one, 0, 0);
    const cx = (view.panX + xs[i] * view.scale) * dpr;
    const cy = (view.panY + ys[i] * view.scale) * dpr - (DOT_PX / 2) * d;
    ctx.drawImage(c, Math.round(cx - s.side / 2), Math.round(cy - s.side / 2));
  }

  // What the canvas shows: the view it was drawn for, whether every label in it was painted, the pin over the
  // others then. A pan copies it, shifted, and draws only the strips it uncovers; a zoom shows it scaled
  // (snapshot) until the wheel rests for SETTLE_MS, then draws afresh, labels placed for the new zoom.
  let drawn = null;
  let snapshot = null; // { canvas, shown: true while the canvas shows it scaled }
  let settleTimer = 0;
  let everyPin = null; // grid of every pin, for the strips

  let frame = null; // this frame's scales, atlases and placement, and the pins whose labels wait to be painted
  function frameSetup() {
    if (frame) return frame;
    const ps = pinScale(view.scale);
    const d = view.scale * ps * dpr; // device px per CSS px of a pin
    const r = rasterScale(d);
    const atlas = atlasFor(r);
    const olderAtlas = otherAtlas(r);
    const older = olderAtlas && { atlas: olderAtlas, r: [...atlases].find(([, a]) => a === olderAtlas)[0] };
    frame = { ps, d, r, atlas, older, k: ps / view.scale, shown: placement(view.scale), budget: { left: PAINT_BUDGET_MS }, pending: new Set() };
    return frame;
  }

  // The image-px rectangle whose pins may reach into the device-px rectangle (rx, ry, rw, rh).
  function reachOf(rx, ry, rw, rh, k) {
    return [
      (rx / dpr - view.panX) / view.scale - (widest / 2 + 8) * k,
      (ry / dpr - view.panY) / view.scale - 8 * k,
      ((rx + rw) / dpr - view.panX) / view.scale + (widest / 2 + 8) * k,
      ((ry + rh) / dpr - view.panY) / view.scale + (tallest + DOT_PX + 16) * k,
    ];
  }

  function drawAll() {
    const f = frameSetup();
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    const [left, top, right, bottom] = reachOf(0, 0, canvas.width, canvas.height, f.k);
    const inView = [];
    for (let i = 0; i < n; i++) {
      const x = xs[i];
      const y = ys[i];
      if (x >= left && x <= right && y >= top && y <= bottom && i !== hovered) inView.push(i);
    }
    drawDots(inView, f.d, 0, 0, canvas.width, canvas.height);
    for (const i of inView) if (!drawPin(i, f.shown, f.d, f.r, f.atlas, f.older, f.budget)) f.pending.add(i);
    // The pin under the pointer lies over every other.
    if (hovered >= 0) {
      if (!drawPin(hovered, f.shown, f.d, f.r, f.atlas, f.older, f.budget)) f.pending.add(hovered);
      drawDotOver(hovered, f.d);
    }
  }

  // Redraws the device-px rectangle alone, clipped to it: the dots that touch it (from a grid of every pin) and
  // the labels and sprites that may reach into it (from a grid of the pins that show one at this zoom).
  const labelled = new WeakMap(); // placement -> { ids, grid }
  function drawRect(f, rx, ry, rw, rh) {
    if (!everyPin) everyPin = new PointGrid(xs, ys, HIT_CELL);
    let lab = labelled.get(f.shown);
    if (!lab) {
      const ids = [];
      for (let i = 0; i < n; i++) if (f.shown[i] || pins[i].sprite) ids.push(i);
      lab = { ids, grid: new PointGrid(ids.map((i) => xs[i]), ids.map((i) => ys[i]), HIT_CELL) };
      labelled.set(f.shown, lab);
    }
    // A dot reaches (DOT_PX / 2 + DOT_BLEED) CSS px of a pin around its centre, DOT_PX / 2 above the point.
    const x0 = (rx / dpr - view.panX) / view.scale;
    const y0 = (ry / dpr - view.panY) / view.scale;
    const x1 = ((rx + rw) / dpr - view.panX) / view.scale;
    const y1 = ((ry + rh) / dpr - view.panY) / view.scale;
    const m = (DOT_PX / 2 + 3) * f.k + 2 / view.scale;
    const dotList = [];
    everyPin.near(x0 - m, y0 - m + (DOT_PX / 2) * f.k, x1 + m, y1 + m + (DOT_PX / 2) * f.k, (i) => {
      if (i === hovered) return;
      const cx = xs[i];
      const cy = ys[i] - (DOT_PX / 2) * f.k;
      if (cx >= x0 - m && cx <= x1 + m && cy >= y0 - m && cy <= y1 + m) dotList.push(i);
    });
    const [left, top, right, bottom] = reachOf(rx, ry, rw, rh, f.k);
    const labelList = [];
    lab.grid.near(left, top, right, bottom, (j) => {
      const i = lab.ids[j];
      if (i !== hovered && xs[i] >= left && xs[i] <= right && ys[i] >= top && ys[i] <= bottom) labelList.push(i);
    });
    drawDots(Uint32Array.from(dotList).sort(), f.d, rx, ry, rw, rh);
    ctx.save();
    ctx.beginPath();
    ctx.rect(rx, ry, rw, rh);
    ctx.clip();
    for (const i of Uint32Array.from(labelList).sort()) if (!drawPin(i, f.shown, f.d, f.r, f.atlas, f.older, f.budget)) f.pending.add(i);
    if (hovered >= 0) {
      if (!drawPin(hovered, f.shown, f.d, f.r, f.atlas, f.older, f.budget)) f.pending.add(hovered);
      drawDotOver(hovered, f.d);
    }
    ctx.restore();
  }

  // The device-px rectangle, whole pixels within the canvas, that pin i's sprite, label and dot may cover; null when
  // it is out of the canvas.
  function pinRect(i, d) {
    const sx = (view.panX + xs[i] * view.scale) * dpr;
    const sy = (view.panY + ys[i] * view.scale) * dpr;
    const half = (Math.max(ws[i] / 2 + LABEL_BLEED[2], SPRITE_MAX / 2 + SPRITE_BLEED) + 2) * d;
    const up = (DOT_PX + 2 + hs[i] + LABEL_BLEED[1] + SPRITE_MAX + 1 + SPRITE_BLEED + 2) * d;
    const x0 = Math.max(0, Math.floor(sx - half));
    const y0 = Math.max(0, Math.floor(sy - up));
    const x1 = Math.min(canvas.width, Math.ceil(sx + half));
    const y1 = Math.min(canvas.height, Math.ceil(sy + (LABEL_BLEED[3] + 4) * d));
    return x1 > x0 && y1 > y0 ? [x0, y0, x1 - x0, y1 - y0] : null;
  }

  // The last frame moved by whole device pixels and the strips it uncovers drawn; false when it cannot be.
  function drawShifted() {
    const fx = (view.panX - drawn.panX) * dpr;
    const fy = (view.panY - drawn.panY) * dpr;
    const dx = Math.round(fx);
    const dy = Math.round(fy);
    const w = canvas.width;
    const h = canvas.height;
    if (Math.abs(fx - dx) > 1e-3 || Math.abs(fy - dy) > 1e-3 || Math.abs(dx) * 2 > w || Math.abs(dy) * 2 > h) return false;
    if (!dx && !dy) return true;
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(canvas, dx, dy);
    ctx.globalCompositeOperation = 'source-over';
    const f = frameSetup();
    const x0 = dx > 0 ? dx : 0;
    const x1 = dx < 0 ? w + dx : w;
    if (dx > 0) drawRect(f, 0, 0, dx, h);
    if (dx < 0) drawRect(f, w + dx, 0, -dx, h);
    if (dy > 0 && x1 > x0) drawRect(f, x0, 0, x1 - x0, dy);
    if (dy < 0 && x1 > x0) drawRect(f, x0, h + dy, x1 - x0, -dy);
    return true;
  }

  // The frame drawn before the zoom, scaled to the view; false when the zoom is too far for it.
  function drawScaled() {
    const k = view.scale / drawn.scale;
    if (!(k <= MAX_SCALED && k >= 1 / MAX_SCALED)) return false;
    const w = canvas.width;
    const h = canvas.height;
    if (!snapshot || snapshot.canvas.width !== w || snapshot.canvas.height !== h) snapshot = { canvas: makeCanvas(w, h), shown: false };
    if (!snapshot.shown) {
      const g = snapshot.canvas.getContext('2d');
      g.globalCompositeOperation = 'copy';
      g.drawImage(canvas, 0, 0);
      snapshot.shown = true;
    }
    ctx.clearRect(0, 0, w, h);
    ctx.drawImage(snapshot.canvas, (view.panX - drawn.panX * k) * dpr, (view.panY - drawn.panY * k) * dpr, w * k, h * k);
    if (settleTimer) clearTimeout(settleTimer);
    settleTimer = setTimeout(() => {
      settleTimer = 0;
      drawn = null;
      schedule();
    }, SETTLE_MS);
    return true;
  }

  function draw() {
    raf = 0;
    if (destroyed || !view) return;
    const started = now();
    if (fitCanvas()) drawn = null;
    frames++;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (!cssW || !cssH || !(view.scale > 0)) {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      drawn = null;
      return;
    }
    frame = null;
    const carried = drawn ? drawn.pending : [];
    const usable = drawn && carried.length <= PENDING_MAX;
    const scaledNow = snapshot && snapshot.shown;
    let drew = false;
    if (usable && drawn.hovered !== hovered && !scaledNow && view.scale === drawn.scale && view.panX === drawn.panX && view.panY === drawn.panY) {
      // The pointer moved onto or off a pin: only around the two pins.
      const f = frameSetup();
      for (const i of [drawn.hovered, hovered]) {
        const b = i >= 0 && pinRect(i, f.d);
        if (b) drawRect(f, ...b);
      }
      drew = true;
    } else if (usable && drawn.hovered === hovered) {
      if (view.scale !== drawn.scale || scaledNow) {
        if (drawScaled()) {
          drawMs = now() - started;
          return;
        }
      } else drew = drawShifted();
    }
    const f = frameSetup();
    if (drew) {
      // Labels a frame before left unpainted (the painting budget ran out): around each of them alone.
      for (const i of carried) {
        const b = pinRect(i, f.d);
        if (b) drawRect(f, ...b);
      }
    } else {
      if (settleTimer) clearTimeout(settleTimer);
      settleTimer = 0;
      if (snapshot) snapshot.shown = false;
      drawAll();
    }
    drawn = { scale: view.scale, panX: view.panX, panY: view.panY, hovered, pending: [...f.pending] };
    if (f.pending.size) schedule();
    drawMs = now() - started;
  }

  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    if (ratio === dpr && canvas.width === Math.round(cssW * dpr) && canvas.height === Math.round(cssH * dpr)) return false;
    dpr = ratio;
    canvas.width = Math.round(cssW * dpr);
    canvas.height = Math.round(cssH * dpr);
    return true;
  }

  function schedule() {
    if (!raf && !destroyed) raf = requestAnimationFrame(draw);
  }

  // The pin that takes the pointer at (x, y), CSS px in the surface: the topmost one whose box holds it, or -1.
  function pinAt(x, y) {
    if (!view || !(view.scale > 0)) return -1;
    const ps = pinScale(view.scale);
    const k = ps / view.scale;
    const rx = (x - view.panX) / view.scale;
    const ry = (y - view.panY) / view.scale;
    const shown = placement(view.scale);
    const reach = (widest / 2 + 8) * k;
    let best = -1;
    hitGrid.near(rx - reach, ry - 8 * k, rx + reach, ry + (tallest + DOT_PX + 16) * k, (j) => {
      const i = pointerPins[j];
      const b = hitBox(ws[i], hs[i], !!shown[i]);
      const lx = (rx - xs[i]) / k;
      const ly = (ry - ys[i]) / k;
      if (lx < b[0] || lx > b[2] || ly < b[1] || ly > b[3]) return;
      if (best < 0 || i === hovered || (best !== hovered && i > best)) best = i;
    });
    return best;
  }

  function setHovered(i) {
    if (i === hovered) return;
    hovered = i;
    surface.style.cursor = i >= 0 ? 'pointer' : '';
    const title = i >= 0 ? pins[i].title : undefined;
    if (title !== undefined) surface.setAttribute('title', title);
    else if (lastTitle !== null) surface.setAttribute('title', lastTitle);
    else surface.removeAttribute('title');
    schedule();
  }

  // The pointer over the map itself (not over a button or panel lying on it).
  function onMove(ev) {
    if (ev.buttons || ev.target !== surface) return setHovered(-1);
    setHovered(pinAt(ev.offsetX, ev.offsetY));
  }
  function onLeave() {
    setHovered(-1);
  }
  // In the capture phase: before the map's own click handlers; after the one that swallows a drag's click.
  function onClick(ev) {
    if (ev.defaultPrevented || ev.target !== surface) return;
    const i = pinAt(ev.offsetX, ev.offsetY);
    if (i < 0 || !pins[i].open) return;
    ev.stopPropagation();
    pins[i].open(ev);
  }
  surface.addEventListener('mousemove', onMove);
  surface.addEventListener('mouseleave', onLeave);
  surface.addEventListener('click', onClick, true);

  const resizer = typeof ResizeObserver === 'function' && new ResizeObserver(() => {
    cssW = surface.clientWidth;
    cssH = surface.clientHeight;
    schedule();
  });
  if (resizer) resizer.observe(surface);
  cssW = surface.clientWidth;
  cssH = surface.clientHeight;

  return {
    canvas,
    size: n,
    pins,
    setView(v) {
      view = { scale: v.scale, panX: v.panX, panY: v.panY };
      schedule();
    },
    pinAt,
    labelsShown: () => (view ? placement(view.scale) : null),
    labelSize: (i) => ({ w: ws[i], h: hs[i] }),
    frames: () => frames,
    drawMs: () => drawMs,
    // A frame is due: the view changed, or labels are still being painted.
    busy: () => raf !== 0 || settleTimer !== 0,
    destroy() {
      destroyed = true;
      if (raf) cancelAnimationFrame(raf);
      if (settleTimer) clearTimeout(settleTimer);
      if (resizer) resizer.disconnect();
      surface.removeEventListener('mousemove', onMove);
      surface.removeEventListener('mouseleave', onLeave);
      surface.removeEventListener('click', onClick, true);
      if (hovered >= 0) setHovered(-1);
      canvas.remove();
      atlases.clear();
    },
  };
}
