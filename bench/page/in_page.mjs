// Functions that run inside the page (World browser page or the Leaflet page). Each is serialised and
// evaluated by the engine's driver, so it uses only its argument and page globals. All times in ms.

// The map is shown: its record is current, its image applied, its decoded copy made, the overlay hidden.
// The copy is made two frames after the map's first paint, and in WebKitGTK on llvmpipe the first frame
// of the pan map (3000 pins, all in view when fitted) takes 25-35 s: hence the long wait.
export async function waitForMap(id) {
  const end = performance.now() + 180000;
  while (
    !(
      curMap && curMap.id === id && mapImg && mapImg.complete && mapImg.naturalWidth > 0 && mapBitmap &&
      getComputedStyle(document.getElementById('loading')).display === 'none'
    )
  ) {
    if (performance.now() > end) throw new Error('map ' + id + ' not shown');
    await new Promise((r) => setTimeout(r, 20));
  }
  return { pins: document.getElementById('pins').children.length, w: imgW, h: imgH };
}

// Each query typed afresh: renderList alone, renderList with the list's style and layout, and one plain
// filter pass over INDEX (the cheapest possible search) for the same query.
export function listCase({ repeats }) {
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const list = document.getElementById('map-list');
  const names = INDEX.map((e) => String(e.n));
  const pick = (i) => names[Math.floor((i * names.length) / 7) % names.length];
  const queries = ['1', '10', '123', '2500', pick(1).slice(0, 1), pick(2).slice(0, 2), pick(3).slice(0, 3), pick(4)];
  const plain = (q) => {
    q = q.trim().toLowerCase();
    let n = 0;
    for (const e of INDEX) if (String(e.n).toLowerCase().includes(q) || String(e.id).includes(q)) n++;
    return n;
  };
  const rows = [];
  for (const q of queries) {
    const js = [], withLayout = [], filter = [];
    for (let r = 0; r < repeats; r++) {
      searchQ = q;
      listLimit = 120;
      let t = performance.now();
      renderList();
      js.push(performance.now() - t);
      searchQ = q + ' ';
      t = performance.now();
      renderList();
      void list.offsetHeight;
      withLayout.push(performance.now() - t);
      t = performance.now();
      const matched = plain(q);
      filter.push(performance.now() - t);
      if (matched < 0) throw new Error('unreachable');
    }
    rows.push({ q, renderList: median(js), withLayout: median(withLayout), filter: median(filter) });
  }
  searchQ = '';
  renderList();
  return rows;
}

// The view panCase starts from. Beyond a thousand pins the page makes them a few hundred a frame as they come
// into view: the caller waits (from outside: long scripts are unsafe under WebKitWebDriver) until pinMakeRaf
// is 0 before timing.
export function panStart({ scale }) {
  const vw = viewportEl.clientWidth, vh = viewportEl.clientHeight;
  setView({ scale, panX: vw / 2 - (imgW / 2) * scale, panY: vh / 2 - (imgH / 2) * scale });
  return true;
}

// One pan frame of our page (applyTransform + drawMap in the same frame) against drawImage of the same
// visible rectangle alone, alternating blocks of frames so drift hits both alike.
export async function panCase({ scale, frames, blocks }) {
  const vw = viewportEl.clientWidth, vh = viewportEl.clientHeight;
  const baseX = vw / 2 - (imgW / 2) * scale, baseY = vh / 2 - (imgH / 2) * scale;
  setView({ scale, panX: baseX, panY: baseY });
  const ours = __bench.panStep(baseX);
  const drawOnly = __bench.drawStep(() => mapBitmap || mapImg, baseX, baseY, scale);
  await __bench.frames(20, ours);
  const a = [], b = [];
  for (let k = 0; k < blocks; k++) {
    a.push(...(await __bench.frames(frames, ours)));
    b.push(...(await __bench.frames(frames, drawOnly)));
  }
  const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  const p95 = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length * 0.95)];
  const mean = (xs) => xs.reduce((x, y) => x + y, 0) / xs.length;
  const all = [...pinsEl.querySelectorAll('.pin')];
  return { ours: median(a), oursP95: p95(a), drawImage: median(b), oursMean: mean(a), drawImageMean: mean(b),
    pins: all.length, rendered: all.filter((p) => p.style.display !== 'none').length };
}

// The Leaflet page: the same image and gates, panned by the same sway.
export async function leafletCase({ record, url, w, h, scale, frames, blocks }) {
  const pins = await setUp(record, url, w, h, scale);
  let last = 0;
  const step = (i) => {
    const x = __bench.sway(i);
    leafletMap.panBy([x - last, 0], { animate: false });
    last = x;
  };
  await __bench.frames(20, step);
  const a = [];
  for (let k = 0; k < blocks; k++) a.push(...(await __bench.frames(frames, step)));
  const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  const mean = (xs) => xs.reduce((x, y) => x + y, 0) / xs.length;
  return { leaflet: median(a), leafletMean: mean(a), pins };
}

// openMap of a map whose bucket is cached, to its image painted, against loading, decoding and drawing an
// image of the same size and kind. Each trial uses images never loaded before in this page.
export async function openCase({ pairs }) {
  const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  let want = null;
  const original = window.drawMap;
  window.drawMap = function () {
    original.apply(this, arguments);
    if (want && curMap && curMap.id === want.id && mapImg && mapImg.complete && mapImg.naturalWidth) {
      const w = want;
      want = null;
      w.resolve();
    }
  };
  // Where the time goes: until the image's load event, inside imageLoaded, and from there to the paint.
  let loadedAt = 0, loadedFor = 0;
  const originalLoaded = window.imageLoaded;
  window.imageLoaded = function () {
    const t = performance.now();
    try {
      return originalLoaded.apply(this, arguments);
    } finally {
      loadedAt = t;
      loadedFor = performance.now() - t;
    }
  };
  const vw = viewportEl.clientWidth, vh = viewportEl.clientHeight;
  const ours = [], own = [], parts = { toLoad: [], imageLoaded: [], toPaint: [], ownToLoad: [], ownDraw: [], ownToPaint: [] };
  try {
    for (const [a, b] of pairs) {
      let t0 = performance.now();
      const painted = new Promise((resolve) => (want = { id: a.id, resolve }));
      openMap(a.id, false);
      await painted;
      const paintedAt = await __bench.afterPaint();
      ours.push(paintedAt - t0);
      parts.toLoad.push(loadedAt - t0);
      parts.imageLoaded.push(loadedFor);
      parts.toPaint.push(paintedAt - loadedAt - loadedFor);
      // The page makes its decoded copy after the first paint: let it finish before the baseline, so it
      // does not land inside the baseline's time.
      while (!mapBitmap) await new Promise((r) => setTimeout(r, 5));

      t0 = performance.now();
      const img = new Image();
      img.decoding = 'async';
      await new Promise((resolve, reject) => {
        img.onload = resolve;
        img.onerror = () => reject(new Error('image failed: ' + b.img));
        img.src = assetUrl(b.img);
      });
      const loaded = performance.now();
      const s = fitScale(vw, vh, img.naturalWidth, img.naturalHeight);
      ctx.drawImage(img, (vw - img.naturalWidth * s) / 2, (vh - img.naturalHeight * s) / 2, img.naturalWidth * s,
        img.naturalHeight * s);
      const drawn = performance.now();
      const ownPainted = await __bench.afterPaint();
      own.push(ownPainted - t0);
      parts.ownToLoad.push(loaded - t0);
      parts.ownDraw.push(drawn - loaded);
      parts.ownToPaint.push(ownPainted - drawn);
    }
  } finally {
    window.drawMap = original;
    window.imageLoaded = originalLoaded;
  }
  const split = Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, +median(v).toFixed(2)]));
  return { openMap: median(ours), imageAlone: median(own), trials: pairs.length, parts: split };
}

export function parseCase({ repeats }) {
  const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  const texts = Object.values(window.__benchDocs);
  const times = [];
  for (let r = 0; r < repeats; r++) {
    const t = performance.now();
    for (const text of texts) JSON.parse(text);
    times.push(performance.now() - t);
  }
  return median(times);
}

// In the real window: openMap of a large image to painted, against the same kind of image loaded alone from
// the loopback media endpoint and from the qzasset scheme. trials: [[a, b, c], ...] records of maps with
// images of one size; a is opened, b's image comes from the endpoint, c's from the scheme.
export async function bigImageCase({ trials }) {
  const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  let want = null;
  const original = window.drawMap;
  window.drawMap = function () {
    original.apply(this, arguments);
    if (want && curMap && curMap.id === want.id && mapImg && mapImg.complete && mapImg.naturalWidth) {
      const w = want;
      want = null;
      w.resolve();
    }
  };
  // The host's document-start script maps qzasset URLs handed to media elements onto its endpoint.
  const endpointUrl = (rel) => {
    const probe = document.createElement('audio');
    probe.src = 'qzasset://localhost/' + rel;
    const url = probe.src;
    probe.removeAttribute('src');
    return url;
  };
  const vw = viewportEl.clientWidth, vh = viewportEl.clientHeight;
  const alone = async (url) => {
    const t0 = performance.now();
    const img = new Image();
    img.decoding = 'async';
    await new Promise((resolve, reject) => {
      img.onload = resolve;
      img.onerror = () => reject(new Error('image failed: ' + url));
      img.src = url;
    });
    const loaded = performance.now() - t0;
    const s = fitScale(vw, vh, img.naturalWidth, img.naturalHeight);
    ctx.drawImage(img, (vw - img.naturalWidth * s) / 2, (vh - img.naturalHeight * s) / 2, img.naturalWidth * s,
      img.naturalHeight * s);
    return { total: (await __bench.afterPaint()) - t0, loaded };
  };
  const r = { openMap: [], endpoint: [], endpointLoad: [], scheme: [], schemeLoad: [] };
  try {
    for (const [a, b, c] of trials) {
      const t0 = performance.now();
      const painted = new Promise((resolve) => (want = { id: a.id, resolve }));
      openMap(a.id, false);
      await painted;
      r.openMap.push((await __bench.afterPaint()) - t0);
      const e = await alone(endpointUrl(b.img));
      r.endpoint.push(e.total);
      r.endpointLoad.push(e.loaded);
      const q = await alone(assetUrl(c.img));
      r.scheme.push(q.total);
      r.schemeLoad.push(q.loaded);
    }
  } finally {
    window.drawMap = original;
  }
  return Object.fromEntries(Object.entries(r).map(([k, v]) => [k, median(v)]));
}

// The page hides the pins of tiles out of view (cullPins, run by applyTransform). Off: every pin is
// rendered again, as before that culling, to measure what it saves in the same run.
export function setCulling(on) {
  window.__ownCullPins ??= cullPins;
  cullPins = on ? window.__ownCullPins : () => {};
  if (on) cullPins();
  else for (const t of pinTiles) if (!t.shown) showTile(t, true);
  return pinTiles.length;
}
