// The page's keys and the mouse's back button: each key against what its button does, keys that stay
// typing in the search box, the list's keys, the held pan, the engine's zoom and navigation kept off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();
const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '青岚镇', warps: [{ name: '去银月城', x: 10, y: 10, to: 2000, tx: 5, ty: 5 }] },
      { id: 2000, n: '银月城' },
      { id: 3000, n: '赤岩城' },
    ],
  });

// The view after a fresh fit, and the viewport's size.
const fitted = (s) =>
  s.ev(() => {
    fitView();
    return { scale, panX, panY, vw: viewportEl.clientWidth, vh: viewportEl.clientHeight };
  });

// What a key did to the page, besides default actions: read right after it.
const state = (s) =>
  s.ev(() => ({
    map: curMap && curMap.id,
    scale,
    panX,
    panY,
    layers: { ...layers },
    active: document.activeElement && (document.activeElement.id || document.activeElement.className),
    help: !document.getElementById('help').hidden,
  }));

const PAN_CASES = [
  ['ArrowLeft', 1, 0],
  ['ArrowRight', -1, 0],
  ['ArrowUp', 0, 1],
  ['ArrowDown', 0, -1],
  ['a', 1, 0],
  ['d', -1, 0],
  ['w', 0, 1],
  ['s', 0, -1],
];

test('a press of an arrow or W/A/S/D pans by a tenth of the viewport', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  // How long the page saw each key down: a loaded machine may hold a press into the smooth pan.
  await s.ev(() => {
    window.__press = { down: 0, up: 0 };
    addEventListener('keydown', (e) => !e.repeat && (__press.down = performance.now()), true);
    addEventListener('keyup', () => (__press.up = performance.now()), true);
  });
  for (const [key, sx, sy] of PAN_CASES) {
    const f = await fitted(s);
    await s.page.keyboard.press(key);
    const v = await state(s);
    const held = await s.ev(() => __press.up - __press.down);
    if (held < (await s.ev(() => KEY_PAN_HOLD_MS))) {
      near(v.panX, f.panX + sx * f.vw * 0.1, `${key} panX`);
      near(v.panY, f.panY + sy * f.vh * 0.1, `${key} panY`);
    } else {
      // Held into the smooth pan, which only adds to the tenth, along the same axis.
      for (const [axis, d, size] of [['panX', sx, f.vw], ['panY', sy, f.vh]]) {
        if (d) assert.ok(d * (v[axis] - f[axis]) >= size * 0.1 - 1e-6, `${key} ${axis} held ${held.toFixed(0)} ms: ${f[axis]} -> ${v[axis]}`);
        else near(v[axis], f[axis], `${key} ${axis}`);
      }
    }
    assert.equal(v.scale, f.scale, `${key} keeps the scale`);
  }
});

test('a held arrow pans on smoothly and stops when released', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const f = await fitted(s);
  await s.page.keyboard.down('ArrowRight');
  await s.until(async () => (await s.view()).panX < f.panX - f.vw * 0.3, 'the held pan to pass 0.3 viewports', 3000);
  await s.page.keyboard.up('ArrowRight');
  const stopped = (await s.view()).panX;
  await s.page.waitForTimeout(150);
  assert.equal((await s.view()).panX, stopped, 'no pan after the release');
  assert.equal((await s.view()).panY, f.panY);
});

test('+, = and - zoom about the centre as the buttons do; 0 fits as the fit button does', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  for (const [key, button] of [['+', 'z-in'], ['=', 'z-in'], ['-', 'z-out']]) {
    await fitted(s);
    await s.page.click('#' + button);
    const byButton = await s.view();
    await fitted(s);
    await s.page.keyboard.press(key);
    assert.deepEqual(await s.view(), byButton, key);
  }
  const f = await fitted(s);
  await s.page.keyboard.press('+');
  await s.page.keyboard.press('ArrowLeft');
  await s.page.keyboard.press('0');
  const v = await state(s);
  assert.deepEqual([v.scale, v.panX, v.panY], [f.scale, f.panX, f.panY]);
});

test('Backspace and Alt+Left go back as "← 返回" does; with no history they do nothing', async () => {
  const s = await suite.open(world(), { mode: 'hosted', waitFor: 1000 });
  for (const key of ['Backspace', 'Alt+ArrowLeft']) {
    await s.openMap(2000);
    await s.openMap(3000);
    await s.page.keyboard.press(key);
    await s.waitForMap(2000);
    await s.page.keyboard.press(key);
    await s.waitForMap(1000);
    await s.page.keyboard.press(key);
    await s.page.waitForTimeout(50);
    assert.equal((await state(s)).map, 1000, `${key} with an empty history`);
  }
});

// Real input through the DevTools protocol, so the engine sees the buttons as it would a mouse's.
async function mouseButton(s, button, x, y) {
  const cdp = await s.context.newCDPSession(s.page);
  const mask = { back: 8, forward: 16 }[button];
  await cdp.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button, buttons: mask, clickCount: 1 });
  await cdp.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button, buttons: 0, clickCount: 1 });
  await cdp.detach();
}

test('the mouse back button goes back anywhere in the window; neither history button moves the engine', async () => {
  const s = await suite.open(world(), { mode: 'hosted', waitFor: 1000 });
  const url = s.page.url();
  await s.ev(() => {
    window.__stayed = true;
    window.__seen = [];
    for (const type of ['mousedown', 'mouseup', 'auxclick']) {
      window.addEventListener(type, (ev) => window.__seen.push([type, ev.button, ev.defaultPrevented]));
    }
  });
  await s.openMap(2000);
  await s.openMap(3000);
  await mouseButton(s, 'back', 700, 450); // over the map
  await s.waitForMap(2000);
  await mouseButton(s, 'back', 100, 300); // over the map list
  await s.waitForMap(1000);
  // Forward walks the page's own forward history, never the engine's.
  await mouseButton(s, 'forward', 700, 450);
  await s.waitForMap(2000);
  const got = await s.ev(() => ({ stayed: window.__stayed, seen: window.__seen, map: curMap.id }));
  assert.equal(got.stayed, true);
  assert.equal(s.page.url(), url.replace(/#.*$/, '') + '#2000');
  assert.equal(got.map, 2000);
  for (const [type, button, prevented] of got.seen) assert.ok(prevented, `${type} of button ${button} prevented`);
  assert.ok(got.seen.some(([t, b]) => t === 'mouseup' && b === 3), JSON.stringify(got.seen));
});

test('1 to 5 toggle the five layers as their buttons do', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const keys = ['warps', 'npcs', 'enc', 'gath', 'dung'];
  for (let i = 0; i < 5; i++) {
    const before = (await state(s)).layers;
    await s.page.keyboard.press(String(i + 1));
    const got = await s.ev((k) => {
      const b = document.querySelector(`.tog[data-k="${k}"]`);
      return { on: layers[k], cls: b.classList.contains('on'), pressed: b.getAttribute('aria-pressed') };
    }, keys[i]);
    assert.deepEqual(got, { on: !before[keys[i]], cls: !before[keys[i]], pressed: String(!before[keys[i]]) }, keys[i]);
  }
  assert.equal(await s.ev(() => document.querySelectorAll('.pin-warp').length), 0, 'the gates are hidden with their layer');
});

test('/ and Ctrl+F focus the search box; there every key stays typing', async () => {
  const s = await suite.open(world(), { mode: 'hosted', waitFor: 1000 });
  for (const key of ['/', 'Control+f']) {
    await s.ev(() => document.activeElement.blur());
    await s.page.keyboard.press(key);
    assert.equal((await state(s)).active, 'search', key);
  }
  await s.openMap(2000);
  const before = await state(s);
  await s.page.keyboard.type('w1+0-/?');
  await s.page.keyboard.press('ArrowLeft');
  await s.page.keyboard.press('Backspace');
  const after = await state(s);
  assert.equal(await s.ev(() => searchEl.value), 'w1+0-?', 'Left moved the caret, Backspace took the "/"');
  assert.deepEqual(after, before);
});

test('in the search box Esc clears it, Down moves into the list, Enter opens the first row', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.page.keyboard.press('/');
  await s.page.keyboard.type('城');
  assert.deepEqual(await s.texts('#map-list .mr-name'), ['银月城', '赤岩城']);
  await s.page.keyboard.press('Escape');
  assert.equal(await s.ev(() => searchEl.value), '');
  assert.equal(await s.ev(() => document.querySelectorAll('#map-list .map-row').length), 3);
  await s.page.keyboard.type('赤');
  await s.page.keyboard.press('Enter');
  await s.waitForMap(3000);
  await s.page.keyboard.press('/');
  await s.page.keyboard.press('Escape');
  await s.page.keyboard.press('ArrowDown');
  assert.equal(await s.ev(() => document.activeElement.querySelector('.mr-name').textContent), '青岚镇');
});

test('in the list Up and Down move between rows, Enter opens one and the list keeps the focus', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const focused = () => s.ev(() => (document.activeElement.closest('.map-row') ? document.activeElement.querySelector('.mr-name').textContent : document.activeElement.id));
  await s.page.keyboard.press('/');
  await s.page.keyboard.press('ArrowDown');
  for (const [key, want] of [['ArrowDown', '银月城'], ['ArrowDown', '赤岩城'], ['ArrowDown', '赤岩城'], ['ArrowUp', '银月城']]) {
    await s.page.keyboard.press(key);
    assert.equal(await focused(), want, key);
  }
  await s.page.keyboard.press('Enter');
  await s.waitForMap(2000);
  await s.until(async () => (await focused()) === '银月城', 'the opened map\'s row to hold the focus');
  assert.equal(await s.ev(() => document.activeElement.getAttribute('aria-current')), 'true');
  await s.page.keyboard.press('ArrowUp');
  await s.page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'search', 'Up from the first row');
});

test('Ctrl with plus, minus, 0 or the wheel never reaches the engine', async () => {
  const s = await suite.open(world(), { mode: 'hosted', waitFor: 1000 });
  await s.ev(() => {
    window.__prevented = [];
    window.addEventListener('keydown', (ev) => window.__prevented.push([ev.key, ev.defaultPrevented]));
    window.addEventListener('wheel', (ev) => window.__prevented.push(['wheel', ev.defaultPrevented]));
  });
  for (const key of ['Control+Equal', 'Control+Minus', 'Control+Digit0', 'Control+Shift+Equal']) await s.page.keyboard.press(key);
  await s.page.keyboard.press('/');
  await s.page.keyboard.press('Control+Minus'); // in the search box too
  await s.page.mouse.move(150, 500);
  await s.page.keyboard.down('Control');
  await s.page.mouse.wheel(0, -100);
  await s.page.keyboard.up('Control');
  await s.until(() => s.ev(() => window.__prevented.some(([k]) => k === 'wheel')), 'the wheel event');
  const seen = (await s.ev(() => window.__prevented)).filter(([k]) => k !== 'Control' && k !== 'Shift' && k !== '/');
  assert.deepEqual(seen.map(([, p]) => p), seen.map(() => true), JSON.stringify(seen));
  assert.equal(seen.length, 6);
});

// A plain browser keeps its back, its find and its page zoom: the page neither takes these inputs nor acts on
// them; its own keys (Backspace, /, the map's wheel) still work there.
test('standalone: Alt+Left, Ctrl+F, Ctrl with plus, minus or 0 and the mouse history buttons stay the browser\'s', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const url = s.page.url();
  await s.ev(() => {
    window.__seen = [];
    for (const type of ['keydown', 'mousedown', 'mouseup', 'auxclick', 'wheel']) {
      window.addEventListener(type, (ev) => window.__seen.push([type, ev.key || ev.button, ev.defaultPrevented]));
    }
  });
  await s.openMap(2000);
  const before = await state(s);
  for (const key of ['Alt+ArrowLeft', 'Alt+ArrowRight', 'Control+f', 'Control+Equal', 'Control+Minus', 'Control+Digit0', 'Control+Shift+Equal']) {
    await s.page.keyboard.press(key);
  }
  await mouseButton(s, 'forward', 700, 450);
  await s.page.mouse.move(150, 500); // over the map list
  await s.page.keyboard.down('Control');
  await s.page.mouse.wheel(0, -100);
  await s.page.keyboard.up('Control');
  await s.until(() => s.ev(() => window.__seen.some(([t]) => t === 'wheel')), 'the wheel event');
  await s.page.waitForTimeout(100);
  assert.deepEqual(await state(s), before, 'no map, view, layer or focus change');
  const seen = (await s.ev(() => window.__seen)).filter(([, k]) => k !== 'Control' && k !== 'Shift' && k !== 'Alt');
  assert.equal(seen.length, 11, JSON.stringify(seen));
  assert.deepEqual(seen.filter(([, , p]) => p), [], 'nothing prevented');
  // The page's own keys stay.
  await s.page.keyboard.press('/');
  assert.equal((await state(s)).active, 'search');
  await s.ev(() => document.activeElement.blur());
  const z = await s.ev(() => scale);
  await s.page.mouse.move(700, 450);
  await s.page.mouse.wheel(0, -100);
  await s.until(() => s.ev((z) => scale > z, z), 'the wheel over the map to zoom it');
  await s.page.keyboard.press('Backspace');
  await s.waitForMap(1000);
  // The mouse's back button is the browser's back: it leaves the page. (Headless Chromium has no key
  // shortcuts of its own, so Alt+Left is only seen to pass through above.)
  await mouseButton(s, 'back', 700, 450);
  await s.until(() => s.page.url() !== url, 'the mouse back button to go back in the browser');
});

test('? opens the help; Esc and ? close it and the focus goes back', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.page.focus('#z-in');
  await s.page.keyboard.press('?');
  let v = await state(s);
  assert.deepEqual([v.help, v.active], [true, 'help-close']);
  assert.match(await s.text('#help'), /键盘快捷键[\s\S]*Backspace \/ Alt\+←[\s\S]*返回上一张地图/);
  const under = await s.view();
  await s.page.keyboard.press('ArrowLeft'); // the map stays put under the help
  await s.page.keyboard.press('Tab'); // and the focus in it
  assert.deepEqual([await s.view(), (await state(s)).active], [under, 'help-close']);
  await s.page.keyboard.press('Escape');
  v = await state(s);
  assert.deepEqual([v.help, v.active], [false, 'z-in']);
  await s.page.keyboard.press('?');
  await s.page.keyboard.press('?');
  assert.equal((await state(s)).help, false);
  await s.page.click('#btn-help');
  assert.equal((await state(s)).help, true);
});

test('narrow layout: Esc closes an open panel and the focus goes back to its button; / opens the list', async () => {
  const s = await suite.open(world(), { waitFor: 1000, viewport: { width: 600, height: 800 } });
  const panel = () => s.ev(() => ({
    list: sidebarEl.classList.contains('open'),
    drawer: !drawerEl.classList.contains('collapsed'),
    active: document.activeElement.id || document.activeElement.className,
  }));
  await s.page.click('#btn-menu');
  assert.deepEqual(await panel(), { list: true, drawer: false, active: 'search' });
  await s.page.keyboard.press('Escape');
  assert.deepEqual(await panel(), { list: false, drawer: false, active: 'btn-menu' });
  await s.page.click('#btn-drawer');
  assert.deepEqual(await panel(), { list: false, drawer: true, active: 'dr-tab-warps' });
  await s.page.keyboard.press('Escape');
  assert.deepEqual(await panel(), { list: false, drawer: false, active: 'btn-drawer' });
  await s.page.keyboard.press('/');
  assert.deepEqual(await panel(), { list: true, drawer: false, active: 'search' });
});
