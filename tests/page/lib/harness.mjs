// Drives the World browser page in Debian's Chromium. One browser per test file, one context per test.
//
//   import { pageSuite } from './lib/harness.mjs';
//   const suite = pageSuite();                     // registers before/afterEach/after hooks
//   test('...', async () => {
//     const s = await suite.open(buildWorld({...}), { mode: 'hosted', waitFor: 1000 });
//     ...
//   });
//
// open(world, options):
//   mode       'standalone' (default: pack files fetched from the test server) or 'hosted' (a page bridge answers
//              read_pack_json from the world; assets come from http://qzasset.localhost/ through a route)
//   hash       location hash without '#'
//   viewport   { width, height } (default 1400 x 900)
//   commands   hosted mode: { name: (args, s) => ({ ok, value }) } more bridge commands (e.g. map_pyramid, or the
//              player_* commands of lib/player-store.mjs, whose calls go to s.playerCalls, not s.bridgeCalls)
//   userAgent  default: a Windows user agent in hosted mode, Chromium's own in standalone mode
//   hasTouch   enable touch input (s.touch(type, points) sends real touch events)
//   setup(s)   runs before navigation (holds, failures)
//   waitFor    a map id: wait until it is shown (record current, image applied, loading overlay hidden)
import { before, after, afterEach } from 'node:test';
import { chromium } from 'playwright-core';
import { bounded } from '../../e2e/lib/wait.mjs';
import { startServer, makeHold } from './server.mjs';
import { fakeWorldIndex } from './world-index.mjs';

export const CHROMIUM = '/usr/bin/chromium';
export const WINDOWS_UA =
  'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0';
export const DATA_DIR = 'C:\\Users\\tester\\AppData\\Roaming\\org.kelvarin.Kelvarin';
export const INITIAL_HUD = '坐标: (-, -) | 滚轮缩放 · 拖拽平移 · 点击金色门/楼梯直接穿梭进入下一张地图';
export const NARROW_HUD = '单指拖动 · 双指缩放 · 点击地图查坐标 · 点击门直接进入';

export async function launchBrowser() {
  const args = ['--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args });
}

export function pageSuite() {
  let browser = null;
  const sessions = [];
  before(async () => {
    browser = await launchBrowser();
  });
  afterEach(async () => {
    while (sessions.length) await sessions.pop().close();
  });
  after(async () => {
    await browser?.close();
  });
  return {
    async open(world, options = {}) {
      const s = await openSession(browser, world, options);
      sessions.push(s);
      return s;
    },
  };
}

function sniffType(bytes) {
  if (bytes.length >= 8 && bytes[0] === 0x89 && bytes[1] === 0x50) return 'image/png';
  if (bytes.length >= 12 && bytes.toString('latin1', 8, 12) === 'WEBP') return 'image/webp';
  if (bytes.length >= 12 && bytes.toString('latin1', 8, 12) === 'WAVE') return 'audio/wav';
  if (bytes.length >= 1 && (bytes[0] === 0x7b || bytes[0] === 0x5b)) return 'application/json';
  return 'application/octet-stream';
}

const utf8 = new TextDecoder('utf-8', { fatal: true });

export async function openSession(browser, world, options = {}) {
  const mode = options.mode ?? 'standalone';
  const server = await startServer({ files: world.files });
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1400, height: 900 },
    userAgent: options.userAgent ?? (mode === 'hosted' ? WINDOWS_UA : undefined),
    hasTouch: !!options.hasTouch,
  });
  context.setDefaultTimeout(10000);

  const s = {
    mode,
    world,
    server,
    context,
    page: null,
    dialogs: [],
    console: [],
    errors: [],
    bridgeCalls: [],
    playerCalls: [],
    assets: [],
    bridgeFailures: new Map(),
    bridgeHolds: new Map(),
    assetFailures: new Map(),
    assetHolds: new Map(),
    worldIndex: fakeWorldIndex(world), // answers the world_* commands; its calls are kept apart from bridgeCalls
  };

  // Page bridge: answers like the host's read_pack_json, rejecting with its message strings.
  if (mode === 'hosted') {
    await context.exposeBinding('__kvTestBridge', async (_src, name, args) => {
      if (typeof name === 'string' && name.startsWith('world_')) return s.worldIndex.answer(name, args);
      // The player's database (lib/player-store.mjs through commands): its calls are kept apart too.
      if (typeof name === 'string' && name.startsWith('player_')) {
        s.playerCalls.push({ name, args });
        return options.commands?.[name]?.(args, s) ?? { ok: false, value: `unknown command: ${name}` };
      }
      s.bridgeCalls.push({ name, args });
      const command = options.commands?.[name];
      if (command) return command(args, s);
      if (name !== 'read_pack_json') return { ok: false, value: `unknown command: ${name}` };
      if (!args || typeof args.pack !== 'string') return { ok: false, value: 'invalid args `pack` for command `read_pack_json`' };
      if (typeof args.relPath !== 'string') return { ok: false, value: 'invalid args `relPath` for command `read_pack_json`' };
      const rel = args.relPath;
      const hold = s.bridgeHolds.get(rel);
      if (hold) {
        hold.arrived();
        await hold.gate;
      }
      const failure = s.bridgeFailures.get(rel);
      if (failure) {
        if (failure.once) s.bridgeFailures.delete(rel);
        return { ok: false, value: failure.message };
      }
      const bytes = world.files.get(rel);
      if (!bytes) return { ok: false, value: `未找到文件: ${rel} (data_dir=${DATA_DIR})` };
      try {
        return { ok: true, value: utf8.decode(bytes) };
      } catch {
        return { ok: false, value: 'UTF-8 解码失败: invalid utf-8 sequence of 1 bytes from index 0' };
      }
    });
    await context.addInitScript(() => {
      window.__KELVARIN__ = {
        invoke(name, args) {
          return window.__kvTestBridge(name, args).then((r) => (r.ok ? r.value : Promise.reject(r.value)));
        },
      };
    });
  }

  await context.route('http://qzasset.localhost/**', async (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname).replace(/^\/+/, '');
    s.assets.push(rel);
    const hold = s.assetHolds.get(rel);
    if (hold) {
      hold.arrived();
      await hold.gate;
    }
    const status = s.assetFailures.get(rel);
    const bytes = world.files.get(rel);
    if (status || !bytes) {
      await route.fulfill({ status: status ?? 404, body: 'not found' }).catch(() => {});
      return;
    }
    // As the host's asset scheme answers: readable by the page's fetch.
    await route.fulfill({ status: 200, contentType: sniffType(bytes), headers: { 'access-control-allow-origin': '*' }, body: bytes }).catch(() => {});
  });

  const page = await context.newPage();
  s.page = page;
  // Playwright's timeouts say only how long they waited: name the predicate and what the page reported meanwhile.
  const waitForFunction = page.waitForFunction.bind(page);
  page.waitForFunction = (fn, arg, opts) =>
    waitForFunction(fn, arg, opts).catch((error) => {
      error.message += `\nwaiting for: ${sourceOf(fn)}\npage errors: ${JSON.stringify(s.errors.slice(-5))}`;
      throw error;
    });
  page.on('dialog', (d) => {
    s.dialogs.push(d.message());
    d.accept().catch(() => {});
  });
  page.on('console', (m) => s.console.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => s.errors.push(String(e && e.stack ? e.stack : e)));

  Object.assign(s, sessionMethods(s));
  if (options.setup) await options.setup(s);
  await page.goto(server.url + 'index.html' + (options.hash !== undefined ? '#' + options.hash : ''));
  if (options.waitFor !== undefined) await s.waitForMap(options.waitFor);
  return s;
}

const sourceOf = (fn) => String(fn).replace(/\s+/g, ' ').slice(0, 200);

function sessionMethods(s) {
  const page = () => s.page;
  return {
    // A script whose promise never settles would wait as long as the test may: bounded here.
    ev: (fn, arg) => bounded(page().evaluate(fn, arg), `the page to evaluate ${sourceOf(fn)}`, 20000,
                             () => `page errors: ${JSON.stringify(s.errors.slice(-5))}`),

    // Shown: the record is current, its image applied and the loading overlay hidden.
    async waitForMap(id) {
      await page().waitForFunction(
        (id) =>
          typeof curMap !== 'undefined' &&
          curMap &&
          curMap.id === id &&
          typeof mapImg !== 'undefined' &&
          mapImg &&
          mapImg.complete &&
          getComputedStyle(document.getElementById('loading')).display === 'none',
        id,
      );
    },

    async waitForLoadingHidden() {
      await page().waitForFunction(() => getComputedStyle(document.getElementById('loading')).display === 'none');
    },

    // Starts openMap(id, pushHist) in the page without waiting for it.
    startOpen: (id, pushHist = true) =>
      page().evaluate(([id, h]) => {
        openMap(id, h);
      }, [id, pushHist]),

    // openMap(id, pushHist) through the page, then wait until that map is shown.
    async openMap(id, pushHist = true) {
      await page().evaluate(([id, h]) => {
        openMap(id, h);
      }, [id, pushHist]);
      await s.waitForMap(id);
    },

    view: () =>
      page().evaluate(() => {
        const vp = document.getElementById('viewport');
        return { scale, panX, panY, imgW, imgH, vw: vp.clientWidth, vh: vp.clientHeight };
      }),

    // Game tile (x, y) of the current map as a window point (for mouse input).
    tilePoint: (x, y) =>
      page().evaluate(([x, y]) => {
        const r = gameToImgPx(x, y, curMap);
        const [rx, ry] = Array.isArray(r) ? r : [r.x ?? r.rx, r.y ?? r.ry];
        const b = document.getElementById('viewport').getBoundingClientRect();
        return { x: b.left + panX + rx * scale, y: b.top + panY + ry * scale };
      }, [x, y]),

    text: (sel) => page().$eval(sel, (e) => e.textContent),
    texts: (sel) => page().$$eval(sel, (els) => els.map((e) => e.textContent)),
    classes: (sel) => page().$eval(sel, (e) => [...e.classList]),
    hasClass: (sel, cls) => page().$eval(sel, (e, c) => e.classList.contains(c), cls),

    // Polls a condition evaluated in Node (dialogs, console, logs) until it holds. what: a text, or a function giving one.
    async until(pred, what = 'condition', timeout = 10000) {
      const end = Date.now() + timeout;
      for (;;) {
        const v = await pred();
        if (v) return v;
        if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? await what() : what}`);
        await new Promise((r) => setTimeout(r, 10));
      }
    },
    waitForDialog(n = 1) {
      return s.until(() => s.dialogs.length >= n && s.dialogs, `${n} dialog(s)`);
    },
    waitForConsole(type, re) {
      return s.until(() => s.console.find((m) => m.type === type && re.test(m.text)), `console ${type} ${re}`);
    },

    // Read paths asked of the bridge, in call order.
    bridgeReads: () => s.bridgeCalls.filter((c) => c.name === 'read_pack_json').map((c) => c.args.relPath),
    bridgeHold(rel) {
      const h = makeHold();
      s.bridgeHolds.set(rel, h);
      return h;
    },
    bridgeFail(rel, message, { once = false } = {}) {
      s.bridgeFailures.set(rel, { message, once });
    },
    assetHold(rel) {
      const h = makeHold();
      s.assetHolds.set(rel, h);
      return h;
    },
    assetFail(rel, status = 404) {
      s.assetFailures.set(rel, status);
    },
    // Pack files asked of the test server (standalone mode), in arrival order.
    packRequests: (prefix = 'pack') => s.server.requested(prefix),

    // Records the calls of a page-wide function (declared at top level) in window.__calls[name].
    spy: (name) =>
      page().evaluate((name) => {
        const orig = window[name];
        if (typeof orig !== 'function') throw new Error(`${name} is not a page-wide function`);
        window.__calls = window.__calls || {};
        const calls = (window.__calls[name] = []);
        window[name] = function (...args) {
          calls.push(JSON.parse(JSON.stringify(args)));
          return orig.apply(this, args);
        };
      }, name),
    calls: (name) => page().evaluate((name) => (window.__calls && window.__calls[name]) || [], name),

    // Sends one touch event: type 'touchStart' | 'touchMove' | 'touchEnd' | 'touchCancel', points [[x, y], ...] in
    // window coordinates (the fingers still down; empty for the last touchEnd).
    async touch(type, points) {
      s.cdp ??= await s.context.newCDPSession(s.page);
      await s.cdp.send('Input.dispatchTouchEvent', {
        type,
        touchPoints: points.map(([x, y], id) => ({ x, y, id })),
      });
    },

    async close() {
      for (const h of [...s.bridgeHolds.values(), ...s.assetHolds.values()]) h.release();
      await s.context.close().catch(() => {});
      await s.server.close();
    },
  };
}

// Normalises a coordinate pair returned by the page (array or {x, y}).
export function pair(r) {
  return Array.isArray(r) ? [r[0], r[1]] : [r.x ?? r.rx, r.y ?? r.ry];
}
