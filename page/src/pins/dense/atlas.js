// Images packed into a few large canvases, row by row (shelves), so a frame draws from a handful of
// sources. An atlas holds one raster scale; when it is full it is started afresh (what is in view is
// painted again on the next frames).

export const PAGE_PX = 1024;
export const MAX_PAGES = 16;
const GUTTER = 1; // device pixels between images, so smoothing never picks up a neighbour

export function makeCanvas(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

export class Atlas {
  constructor(create = makeCanvas, pagePx = PAGE_PX, maxPages = MAX_PAGES) {
    this.create = create;
    this.pagePx = pagePx;
    this.maxPages = maxPages;
    this.clear();
  }

  clear() {
    this.pages = [];
    this.entries = new Map();
    this.shelfX = this.shelfY = this.shelfH = 0;
    this.generation = (this.generation || 0) + 1;
  }

  get(key) {
    return this.entries.get(key);
  }

  forget(key) {
    this.entries.delete(key);
  }

  // Room for a w × h image (device pixels), painted by paint(ctx, x, y); null when it cannot fit any page.
  put(key, w, h, paint) {
    w = Math.ceil(w);
    h = Math.ceil(h);
    if (w + GUTTER > this.pagePx || h + GUTTER > this.pagePx) return null;
    if (!this.pages.length || this.shelfX + w + GUTTER > this.pagePx) {
      this.shelfX = 0;
      this.shelfY += this.shelfH;
      this.shelfH = 0;
    }
    if (!this.pages.length || this.shelfY + h + GUTTER > this.pagePx) {
      if (this.pages.length >= this.maxPages) this.clear();
      const canvas = this.create(this.pagePx, this.pagePx);
      this.pages.push({ canvas, ctx: canvas.getContext('2d') });
      this.shelfX = this.shelfY = this.shelfH = 0;
    }
    const page = this.pages[this.pages.length - 1];
    const entry = { source: page.canvas, x: this.shelfX, y: this.shelfY, w, h };
    page.ctx.save();
    page.ctx.beginPath();
    page.ctx.rect(entry.x, entry.y, w, h);
    page.ctx.clip();
    paint(page.ctx, entry.x, entry.y);
    page.ctx.restore();
    this.shelfX += w + GUTTER;
    this.shelfH = Math.max(this.shelfH, h + GUTTER);
    this.entries.set(key, entry);
    return entry;
  }
}
