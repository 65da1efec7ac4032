// A web process that ends under the window: the page comes back on the map it showed and answers clicks; ends
// that come too fast leave an error page with a button that tries again; the host still closes with status 0.
// The painting mode: Xvfb's GL is Mesa's software renderer, so by default the page paints on the CPU; forced
// onto the GPU, a web process that dies makes the next one paint on the CPU, said once on standard error.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { ARTIFACTS, BUILD_DIR, hostSuite, startXvfb } from './lib/host.mjs';

const run = promisify(execFile);
const WM_CLOSE = join(BUILD_DIR, 'tests/shell/kelvarin_wm_close');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The test clicks and types at screen positions: its window gets an X display of its own, shared with no other
// test file's windows.
const xvfb = await startXvfb();
process.env.DISPLAY = xvfb.display;
after(() => xvfb.stop());

const suite = hostSuite();
const gpuSuite = hostSuite({ env: { KELVARIN_RENDERING: 'gpu' } });

const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '王城', warps: [{ x: 10, y: 10, name: '港口', to: 2000, tx: 3, ty: 4, has: 1 }] },
      { id: 2000, n: '港口', warps: [{ x: 10, y: 10, name: '王城', to: 1000, tx: 5, ty: 5, has: 1 }] },
    ],
  });

// The WebKitWebProcess processes below pid (the sandbox may stand in between).
function webProcesses(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {}
  }
  const found = [];
  const walk = (p) => {
    for (const c of children.get(p) ?? []) {
      try {
        if (readFileSync(`/proc/${c}/cmdline`, 'utf8').includes('WebKitWebProcess')) found.push(c);
      } catch {}
      walk(c);
    }
  };
  walk(pid);
  return found;
}

// WebDriver ends its session when the page's web process goes, so from the first kill on the test watches the
// host's trace (what the page reads) and its log, and drives the window with X events.
const count = (h, line) => h.trace().filter((l) => l === line).length;
const IMAGE_2000 = 'qzasset 200 pack30/map/2000.png -';
const IMAGE_1000 = 'qzasset 200 pack30/map/1000.png -';

async function xdo(...args) {
  return (await run('xdotool', args)).stdout.trim();
}

// Kills every web process of the host, the page's among them (WebKit may keep a spare one started).
async function killWebProcess(h) {
  const old = webProcesses(h.pid());
  assert.ok(old.length, `a web process under the host ${h.pid()}`);
  for (const pid of old) process.kill(pid, 'SIGKILL');
  return old;
}

// The page is back on map 2000 once it has read the map's image again.
async function backOn2000(h, before) {
  await h.until(
    () => count(h, IMAGE_2000) > before,
    () => `the page to read map 2000's image again; trace:\n${h.trace().join('\n')}\nlog:\n${h.log()}`,
    20000,
  );
}

const endLines = (h) => h.log().split('\n').filter((l) => l.startsWith("kelvarin: the page's web process ended"));

async function closeWindow(h) {
  const window = await xdo('search', '--onlyvisible', '--pid', String(h.pid()), '--name', '^Kelvarin$');
  await run(WM_CLOSE, [window.split('\n')[0]]);
  return h.waitForExit(20000);
}

// On map 2000 by a real click on 王城's gate; returns where the drawer's gate back to 王城 is on the screen (the
// drawer's layout is the same on the reloaded page).
async function openOn2000(h) {
  await h.waitForMap(1000);
  // On a loaded machine a click can land while the first view is still being laid out and miss the pin: it
  // is tried again (at most three times) only while map 1000 stays shown with nothing loading.
  for (let attempt = 0; attempt < 3; attempt++) {
    await h.driver.findElement(By.css('.pin-warp')).click();
    const left = await h
      .until(
        () => h.js(() => curMap.id !== 1000 || getComputedStyle(document.getElementById('loading')).display !== 'none'),
        'the gate pin click to start opening map 2000',
        3000,
      )
      .then(() => true, () => false);
    if (left) break;
  }
  await h.waitForMap(2000);
  assert.equal(await h.js(() => location.hash), '#2000');
  const pin = await h.js(() => {
    const r = document.querySelector('.dr-item .jump-tag').getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  });
  const window = (await xdo('search', '--onlyvisible', '--pid', String(h.pid()), '--name', '^Kelvarin$')).split('\n')[0];
  const geometry = await xdo('getwindowgeometry', '--shell', window);
  const at = Object.fromEntries(geometry.split('\n').map((l) => l.split('=')));
  return { window, x: Number(at.X) + pin[0], y: Number(at.Y) + pin[1] };
}

test('a killed web process comes back on the same map and answers clicks', async () => {
  const h = await suite.open({ world: world() });
  const gate = await openOn2000(h);
  const shown = count(h, IMAGE_2000);
  await killWebProcess(h);
  await backOn2000(h, shown);
  const lines = endLines(h);
  assert.equal(lines.length, 1, h.log());
  assert.match(lines[0], /^kelvarin: the page's web process ended \(.+\); reloading kelvarin:\/\/localhost\/#2000$/);
  // A real click on the reloaded page's drawer entry leads through the gate to 王城.
  const opened = count(h, IMAGE_1000);
  await h.until(async () => {
    await xdo('mousemove', String(gate.x), String(gate.y), 'click', '1');
    return count(h, IMAGE_1000) > opened;
  }, () => `a click on the drawer's gate at ${gate.x},${gate.y} to open map 1000; trace:\n${h.trace().join('\n')}`, 20000);
  assert.equal(await closeWindow(h), 0);
});

test('four ends in a row show the error page; its button tries again; the host still closes with 0', async () => {
  const h = await suite.open({ world: world() });
  const { window } = await openOn2000(h);
  for (let i = 0; i < 3; i++) {
    const shown = count(h, IMAGE_2000);
    await killWebProcess(h);
    await backOn2000(h, shown);
  }
  await killWebProcess(h);
  await h.until(() => endLines(h).length === 4, () => `a fourth end in the log:\n${h.log()}`);
  assert.match(endLines(h)[3], /, 4 times within 60 s; stopped reloading$/);
  // Nothing reloads behind the error page.
  const reads = h.trace().length;
  await sleep(1500);
  assert.equal(h.trace().length, reads, h.trace().slice(reads).join('\n'));
  mkdirSync(ARTIFACTS, { recursive: true });
  await run('import', ['-window', 'root', join(ARTIFACTS, 'web-process-error.png')]);

  // The error page's button has the focus: Enter tries again, and the page comes back on map 2000.
  const shown = count(h, IMAGE_2000);
  await xdo('windowfocus', window);
  await xdo('key', 'Return');
  await backOn2000(h, shown);
  // The retry has its restarts again: the next end reloads.
  const again = count(h, IMAGE_2000);
  await killWebProcess(h);
  await backOn2000(h, again);
  assert.match(endLines(h)[4], /reloading kelvarin:\/\/localhost\/#2000$/);
  assert.equal(await closeWindow(h), 0);
});

const CPU_PAINTING = 'WEBKIT_SKIA_ENABLE_CPU_RENDERING=1';
const paintsOnCpu = (pid) => readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(CPU_PAINTING);
// What the page was told of the mode, and whether its pins then take a compositing layer each.
const pagePainting = (h) =>
  h.js(() => ({
    told: window.KELVARIN_PAINTING,
    gpuClass: document.documentElement.classList.contains('painting-gpu'),
    pinLayer: (() => {
      const pin = document.createElement('div');
      pin.className = 'pin';
      document.getElementById('pins').appendChild(pin);
      const will = getComputedStyle(pin).willChange;
      pin.remove();
      return will;
    })(),
  }));
const CPU_PAGE = { told: 'cpu', gpuClass: false, pinLayer: 'auto' };
const fallbackLines = (h) => h.log().split('\n').filter((l) => l.includes('painting on the CPU from now on'));

test('on software GL the page paints on the CPU by default', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  const processes = webProcesses(h.pid());
  assert.ok(processes.length, 'a web process under the host');
  for (const pid of processes) assert.ok(paintsOnCpu(pid), `web process ${pid} has ${CPU_PAINTING}`);
  assert.deepEqual(await pagePainting(h), CPU_PAGE);
  assert.deepEqual(fallbackLines(h), []);
});

test('forced onto the GPU, a web process that dies brings the page back painting on the CPU, said once', async () => {
  const h = await gpuSuite.open({ world: world() });
  await openOn2000(h);
  for (const pid of webProcesses(h.pid())) assert.ok(!paintsOnCpu(pid), `web process ${pid} paints on the GPU`);
  assert.deepEqual(await pagePainting(h), { told: 'gpu', gpuClass: true, pinLayer: 'transform' });
  for (let kill = 0; kill < 2; kill++) {
    const shown = count(h, IMAGE_2000);
    const old = await killWebProcess(h);
    await backOn2000(h, shown);
    const fresh = webProcesses(h.pid()).filter((pid) => !old.includes(pid));
    assert.ok(fresh.length, 'a new web process');
    for (const pid of fresh) assert.ok(paintsOnCpu(pid), `new web process ${pid} has ${CPU_PAINTING}`);
  }
  assert.deepEqual(fallbackLines(h), [
    'kelvarin: the web process ended while painting on the GPU; painting on the CPU from now on',
  ]);
  assert.equal(endLines(h).length, 2, h.log());
  assert.equal(await closeWindow(h), 0);
});
