// How each kind of pin looks, as its DOM pin does (pins.css), painted into a 2D context: the label capsule
// with its border and ring shadow, its icon and text, the dot with its rings, the sprite with its shadow.

import { BORDER, DOT_PX, FONT_PX, ICON_GAP, ICON_PX, PAD_X, RADIUS } from './geometry.js';

export const KIND_LOOK = {
  warps: { bg: 'rgba(48, 35, 8, 0.92)', fg: '#ffd866', border: '#e5b244', dot: '#ffd866' },
  npcs: { bg: 'rgba(15, 38, 68, 0.9)', fg: '#b8deff', border: '#4fa3ff', dot: '#4fa3ff' },
  enc: { bg: 'rgba(68, 18, 26, 0.92)', fg: '#ffc2ca', border: '#f26d7d', dot: '#ff6b6b' },
  encLv1: { bg: 'rgba(95, 28, 12, 0.95)', fg: '#ffd8a8', border: '#ff922b', dot: '#ff6b6b' },
  gath: { bg: 'rgba(13, 52, 33, 0.92)', fg: '#9bf2c6', border: '#3ecf8e', dot: '#3ecf8e' },
  dung: { bg: 'rgba(48, 20, 76, 0.94)', fg: '#e4ccff', border: '#b388ff', dot: '#b388ff' },
};

// The label's rings: offset 2 px down, spread, alpha; the widest first, as the box-shadow paints them.
const LABEL_RINGS = [[3.5, 0.05], [2, 0.1], [0.5, 0.2]];
const DOT_RINGS = [[2, 0.15], [1, 0.35]];
const DOT_BORDER = 1.5;
// How far the label's rings reach beyond its box (left, top, right, bottom) and the dot's around it.
export const LABEL_BLEED = [4, 2, 4, 6];
export const DOT_BLEED = 2;
export const SPRITE_BLEED = 4; // its drop shadow

export function lookOf(kind, lv1) {
  return kind === 'enc' && lv1 ? KIND_LOOK.encLv1 : KIND_LOOK[kind];
}

export function labelFont(family) {
  return FONT_PX + 'px ' + family;
}

function roundRect(ctx, x, y, w, h, r) {
  r = Math.min(r, w / 2, h / 2);
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

// The label of size w × h (CSS px) with its top left at (x, y) in ctx's current transform. icon: a drawable or
// null (its place is kept while it loads, as the DOM pin keeps it).
export function paintLabel(ctx, look, x, y, w, h, text, font, hasIcon, icon) {
  ctx.save();
  // Rings outside the box only: the box's translucent background must not darken.
  ctx.beginPath();
  ctx.rect(x - 10, y - 10, w + 20, h + 20);
  roundRect(ctx, x, y, w, h, RADIUS);
  ctx.clip('evenodd');
  for (const [spread, alpha] of LABEL_RINGS) {
    ctx.beginPath();
    roundRect(ctx, x - spread, y + 2 - spread, w + 2 * spread, h + 2 * spread, RADIUS + spread);
    ctx.fillStyle = 'rgba(0, 0, 0, ' + alpha + ')';
    ctx.fill();
  }
  ctx.restore();
  ctx.beginPath();
  roundRect(ctx, x, y, w, h, RADIUS);
  ctx.fillStyle = look.bg;
  ctx.fill();
  ctx.beginPath();
  roundRect(ctx, x + BORDER / 2, y + BORDER / 2, w - BORDER, h - BORDER, RADIUS - BORDER / 2);
  ctx.lineWidth = BORDER;
  ctx.strokeStyle = look.border;
  ctx.stroke();
  let tx = x + BORDER + PAD_X;
  if (hasIcon) {
    if (icon) {
      const iw = icon.naturalWidth || icon.width;
      const ih = icon.naturalHeight || icon.height;
      const k = Math.min(ICON_PX / iw, ICON_PX / ih); // object-fit: contain
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(icon, tx + (ICON_PX - iw * k) / 2, y + (h - ih * k) / 2, iw * k, ih * k);
      ctx.imageSmoothingEnabled = true;
    }
    tx += ICON_PX + ICON_GAP;
  }
  ctx.font = font;
  ctx.fillStyle = look.fg;
  ctx.textBaseline = 'middle';
  ctx.fillText(text, tx, y + h / 2 - 0.5);
}

// The dot centred on (cx, cy).
export function paintDot(ctx, look, cx, cy) {
  const r = DOT_PX / 2;
  for (const [spread, alpha] of DOT_RINGS) {
    ctx.beginPath();
    ctx.arc(cx, cy, r + spread, 0, 2 * Math.PI);
    ctx.fillStyle = 'rgba(0, 0, 0, ' + alpha + ')';
    ctx.fill();
  }
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, 2 * Math.PI);
  ctx.fillStyle = '#fff';
  ctx.fill();
  ctx.beginPath();
  ctx.arc(cx, cy, r - DOT_BORDER, 0, 2 * Math.PI);
  ctx.fillStyle = look.dot;
  ctx.fill();
}

// The sprite w × h with its top left at (x, y), pixelated, with its drop shadow; px: device pixels per CSS px.
export function paintSprite(ctx, img, x, y, w, h, px) {
  ctx.save();
  ctx.imageSmoothingEnabled = false;
  ctx.shadowColor = '#000';
  ctx.shadowBlur = 2 * px;
  ctx.shadowOffsetY = px;
  ctx.drawImage(img, x, y, w, h);
  ctx.restore();
}
