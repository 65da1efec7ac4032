// Functions that run inside the real window's page for the tiled-map cases. Each is serialised and evaluated
// by the driver, so it uses only its argument and page globals. All times in ms.

// openMap(id) to its first painted frame (the picture, single or tiled, drawn and the frame done). pyramids:
// whether the page may ask the host for one (false: the single image, as a host without pyramids).
export async function openTimed({ id, pyramids }) {
  pyramidsOffered = pyramids;
  let want = null;
  const original = window.drawMap;
  window.drawMap = function () {
    original.apply(this, arguments);
    if (want && curMap && curMap.id === want.id && (mapPyramid || (mapImg && mapImg.complete && mapImg.naturalWidth))) {
      const w = want;
      want = null;
      w.resolve();
    }
  };
  try {
    const t0 = performance.now();
    const drawn = new Promise((resolve) => (want = { id, resolve }));
    openMap(id, false);
    await drawn;
    const ms = (await __bench.afterPaint()) - t0;
    // Let the single image's decoded copy (made after the first paint) and the first tiles settle.
    const end = performance.now() + 20000;
    while (performance.now() < end && (mapImg ? !mapBitmap : tileLoading.size > 0)) await new Promise((r) => setTimeout(r, 20));
    return { ms, tiled: !!mapPyramid };
  } finally {
    window.drawMap = original;
  }
}

// The host's answers for these paths now (long scripts are not safe under WebKitWebDriver: poll from outside).
export function pyramidStates({ paths }) {
  return Promise.all(paths.map((relPath) => window.__KELVARIN__.invoke('map_pyramid', { relPath }).then(JSON.parse)));
}

// A decoded copy of the single image shown now, kept for the pan baseline after the map has changed.
export async function keepSingleBitmap() {
  window.__single = await createImageBitmap(mapImg);
  return [window.__single.width, window.__single.height];
}

// Pan frames of the map shown (tiled) against drawImage of the kept single image over the same visible
// rectangle, alternating blocks of frames. The tiles the sway needs are loaded before timing.
export async function tiledPanCase({ scale, frames, blocks }) {
  const vw = viewportEl.clientWidth, vh = viewportEl.clientHeight;
  const baseX = vw / 2 - (imgW / 2) * scale, baseY = vh / 2 - (imgH / 2) * scale;
  setView({ scale, panX: baseX, panY: baseY });
  const ours = __bench.panStep(baseX);
  const drawOnly = __bench.drawStep(() => window.__single, baseX, baseY, scale);
  for (let k = 0; k < 5; k++) {
    await __bench.frames(40, ours);
    const end = performance.now() + 10000;
    while ((tileLoading.size || tileQueue.length) && performance.now() < end) await new Promise((r) => setTimeout(r, 20));
  }
  const a = [], b = [];
  for (let k = 0; k < blocks; k++) {
    a.push(...(await __bench.frames(frames, ours)));
    b.push(...(await __bench.frames(frames, drawOnly)));
  }
  const mean = (xs) => xs.reduce((x, y) => x + y, 0) / xs.length;
  return { ours: mean(a), drawImage: mean(b), level: lastTileView && lastTileView.level, cached: tileCache.size };
}

// Pans across the map at 100 %: a row of views through its middle, each held until its tiles are drawn.
export async function panAcross({ steps }) {
  const vw = viewportEl.clientWidth, vh = viewportEl.clientHeight;
  for (let i = 0; i <= steps; i++) {
    setView({ scale: 1, panX: -((imgW - vw) * i) / steps, panY: -(imgH - vh) / 2 });
    await __bench.afterPaint();
    const end = performance.now() + 10000;
    while (mapPyramid && (tileLoading.size || tileQueue.length) && performance.now() < end) await new Promise((r) => setTimeout(r, 20));
  }
  await __bench.afterPaint();
  return { tiled: !!mapPyramid, cachedBytes: tileCacheBytes };
}

// A click on a drawer tab or a layer toggle, to the next frame painted.
export async function clickTimed({ selector }) {
  const t0 = performance.now();
  document.querySelector(selector).click();
  const handler = performance.now() - t0;
  return { handler, painted: (await __bench.afterPaint()) - t0 };
}

// Pan frames of the map as it is now (pins included) with nothing else: mean frame work at scale s.
export async function panFrames({ scale, frames, x, y }) {
  setView({ scale, panX: x, panY: y });
  const ours = (i) => {
    panX = x + __bench.sway(i);
    applyTransform();
    if (drawRaf) {
      cancelAnimationFrame(drawRaf);
      drawRaf = 0;
    }
    drawMap();
  };
  await __bench.frames(20, ours);
  const end = performance.now() + 10000;
  while ((tileLoading.size || tileQueue.length) && performance.now() < end) await new Promise((r) => setTimeout(r, 20));
  const a = await __bench.frames(frames, ours);
  return a.reduce((p, q) => p + q, 0) / a.length;
}
