// The page side of the frame-time cases. frameCase is serialised and started in the page by a short script
// (long scripts are not safe under WebKitWebDriver); it leaves its progress and result in window.__frames,
// which the harness polls from outside. It drives the page only through its published globals (openMap,
// scale, panX, panY, applyTransform, fitView, layers, renderPins, curMap, mapImg, mapPyramid) and DOM events,
// so it outlives changes to how the page is built and how it draws its pins. Times in ms.
export function frameCase(spec) {
  const state = (window.__frames = { phase: 'start', done: false, result: null, error: null });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // The fitted view, or scale 1 about the viewport's centre (inside: frameCase is serialised whole).
  const viewAt = (at, c) => {
    fitView();
    if (at !== 1) return;
    const k = 1 / scale;
    const cx = c.w / 2, cy = c.h / 2;
    panX = cx - (cx - panX) * k;
    panY = cy - (cy - panY) * k;
    scale = 1;
    applyTransform();
  };
  const now = () => performance.now();
  const viewport = document.getElementById('viewport');
  const centre = () => {
    const r = viewport.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };
  };
  const stats = (times) => {
    const iv = [];
    for (let i = 1; i < times.length; i++) iv.push(times[i] - times[i - 1]);
    const s = [...iv].sort((a, b) => a - b);
    const at = (q) => (s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : null);
    return { p50: at(0.5), p95: at(0.95), max: s.length ? s[s.length - 1] : null, count: iv.length };
  };
  // Animation-frame callback times for ms, step(t) run in each; the frame that ends past ms is kept whole.
  const record = (ms, step) =>
    new Promise((resolve) => {
      const times = [];
      let t0 = null;
      const frame = () => {
        const t = now();
        if (t0 === null) t0 = t;
        times.push(t);
        if (t - t0 >= ms) return resolve(times);
        if (step) step(t - t0, times.length);
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
  const pinCount = () => document.querySelectorAll('#pins .pin').length;
  const shown = (id) =>
    !!curMap && curMap.id === id &&
    ((!!mapImg && mapImg.complete && mapImg.naturalWidth > 0) || (typeof mapPyramid !== 'undefined' && !!mapPyramid)) &&
    getComputedStyle(document.getElementById('loading')).display === 'none';
  // The layers asked for and no others, through the toggles as a user sets them.
  const setLayers = (want) => {
    let changed = false;
    for (const key of Object.keys(layers)) {
      const on = want.includes(key);
      if (layers[key] === on) continue;
      const toggle = document.querySelector('.tog[data-k="' + key + '"]');
      if (toggle) toggle.click();
      if (layers[key] !== on) {
        layers[key] = on;
        changed = true;
      }
    }
    if (changed) renderPins();
  };
  const open = async (id) => {
    openMap(id, false);
    const end = now() + 60000;
    let again = now() + 3000;
    while (!shown(id)) {
      if (now() > end) throw new Error('map ' + id + ' not shown in 60 s (shown: ' + (curMap && curMap.id) + ')');
      // An open still under way when the case began may have replaced this one.
      if (now() > again && (!curMap || curMap.id !== id)) {
        openMap(id, false);
        again = now() + 3000;
      }
      await sleep(20);
    }
  };
  // A drag across the view: pressed at the centre, moved once a frame along a slow figure, released.
  const pan = async (ms) => {
    const c = centre();
    const at = (t) => ({ clientX: c.x + 0.3 * c.w * Math.sin((2 * Math.PI * t) / 2000), clientY: c.y + 0.25 * c.h * Math.sin((2 * Math.PI * t) / 3000) });
    viewport.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, clientX: c.x, clientY: c.y }));
    const times = await record(ms, (t) => viewport.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, cancelable: true, buttons: 1, ...at(t) })));
    viewport.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 0, ...at(ms) }));
    return stats(times);
  };
  // A wheel zoom at the centre: one notch a frame, four in and four out in turn (out first at 1, where the page
  // may not zoom in much further).
  const zoom = async (ms, outFirst) => {
    const c = centre();
    const times = await record(ms, (t, n) => {
      const inward = (Math.floor(n / 4) % 2 === 0) !== outFirst;
      viewport.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaMode: 0, deltaY: inward ? -100 : 100, clientX: c.x, clientY: c.y }));
    });
    return stats(times);
  };
  const settle = async (ms) => stats(await record(ms));
  // openMap to the first frame after the one that first showed the picture.
  const openTimed = (id) =>
    new Promise((resolve, reject) => {
      const t0 = now();
      let seen = false;
      openMap(id, false);
      const frame = () => {
        const t = now();
        if (seen) return resolve(t - t0);
        seen = shown(id);
        if (t - t0 > 60000) return reject(new Error('map ' + id + ' not shown in 60 s'));
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
  (async () => {
    state.phase = 'start map';
    setLayers([]);
    await open(spec.start);
    await sleep(300);
    const out = { pins: {} };
    // A first open without pins, so the measured open finds the record read and the pyramid built, as a map
    // opened again does: its own first frame is kept too.
    state.phase = 'first open';
    out.firstCold = await openTimed(spec.id);
    await sleep(spec.warmMs);
    await open(spec.start);
    await sleep(300);
    setLayers(spec.layers);
    await sleep(200);
    state.phase = 'open';
    out.first = await openTimed(spec.id);
    state.phase = 'fill-in';
    out.fill = await settle(spec.fillMs);
    out.pins.afterFill = pinCount();
    const c = centre();
    for (const at of ['fit', 1]) {
      state.phase = 'view ' + at;
      viewAt(at, c);
      out['settle_' + at] = await settle(spec.settleMs);
      state.phase = 'pan ' + at;
      out['pan_' + at] = await pan(spec.panMs);
      viewAt(at, c);
      await settle(spec.settleMs / 2);
      state.phase = 'zoom ' + at;
      out['zoom_' + at] = await zoom(spec.zoomMs, at === 1);
      out.pins['after_' + at] = pinCount();
    }
    return out;
  })().then(
    (r) => {
      state.result = r;
      state.done = true;
    },
    (e) => {
      state.error = String(e) + (e && e.stack ? ' at ' + String(e.stack).split('\n')[0] : '');
      state.done = true;
    },
  );
  return true;
}
