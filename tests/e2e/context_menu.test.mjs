// A right-click anywhere in the window shows none of the engine's menu (Back, Reload, Inspect): the page gets the
// DOM's contextmenu event, for its own menu, and no popup window of the toolkit appears.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite, startXvfb } from './lib/host.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Real clicks at screen positions: a display of its own.
const xvfb = await startXvfb();
process.env.DISPLAY = xvfb.display;
after(() => xvfb.stop());

const suite = hostSuite();

const world = () =>
  buildWorld({ maps: [{ id: 1000, n: '王城', warps: [{ x: 10, y: 10, name: '王城', to: 1000, tx: 5, ty: 5, has: 1 }] }] });

const xdo = async (...args) => (await run('xdotool', args)).stdout.trim();

// The windows mapped on the screen (a menu is an override-redirect window of its own, whoever owns it).
async function shownWindows() {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '']).catch((e) => e);
  return new Set((stdout ?? '').split('\n').filter(Boolean));
}

// The menus among windows: GTK marks each popup with its type (a pin's tooltip is a window too, and no menu).
async function menusAmong(windows) {
  const menus = [];
  for (const id of windows) {
    const { stdout } = await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']).catch((e) => e);
    if (/MENU/.test(stdout ?? '')) menus.push(`${id}: ${stdout.trim()}`);
  }
  return menus;
}

test('a right-click reaches the page and opens no engine menu, over the map, a pin and the list', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  await h.js(() => {
    window.__menus = [];
    addEventListener('contextmenu', (e) => __menus.push(e.target.closest('[id], [class]')?.className || e.target.tagName), true);
  });
  const window = (await xdo('search', '--onlyvisible', '--pid', String(h.pid()), '--name', '^Kelvarin$')).split('\n')[0];
  const geometry = Object.fromEntries((await xdo('getwindowgeometry', '--shell', window)).split('\n').map((l) => l.split('=')));
  const spots = await h.js(() => {
    const centre = (el) => {
      const r = el.getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    };
    const viewport = document.getElementById('viewport').getBoundingClientRect();
    return [
      [Math.round(viewport.right - 40), Math.round(viewport.bottom - 40)],
      centre(document.querySelector('.pin-warp')),
      centre(document.querySelector('#sidebar') ?? document.body),
    ];
  });
  const menus = [];
  for (const [x, y] of spots) {
    const before = await shownWindows();
    await xdo('mousemove', String(Number(geometry.X) + x), String(Number(geometry.Y) + y), 'click', '3');
    // A menu would be mapped within a frame or two of the click; Escape closes one, so the next click is the page's.
    await sleep(500);
    menus.push(await menusAmong([...(await shownWindows())].filter((w) => !before.has(w))));
    await xdo('key', 'Escape');
  }
  assert.deepEqual(menus, spots.map(() => []), 'no menu on the screen after each right-click');
  await h.until(async () => (await h.js(() => __menus.length)) === spots.length,
    async () => `the page to see ${spots.length} contextmenu events (saw ${JSON.stringify(await h.js(() => __menus))})`, 10000);
});
