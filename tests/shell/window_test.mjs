// The real host in a real window, on a private Xvfb: the plain program's window (size, limits, icon,
// closing through the X server), the automation build without a driver bringing a killed web process
// back, then the automation build driven through WebKitWebDriver (bridge, qzasset, music through the
// media endpoint with 206 answers, web storage kept between runs).
//
// Usage: node window_test.mjs --kelvarin BIN --automation BIN --wm-close BIN --screenshot PNG
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { makeTestPack } from './test_pack.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['kelvarin', 'automation', 'wm-close', 'screenshot']) {
  if (!options[key]) throw new Error(`missing --${key}`);
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvarin-window-'));
const xdgDataHome = path.join(tmp, 'xdg');
const dataDir = path.join(xdgDataHome, 'org.kelvarin.Kelvarin');
const pack = makeTestPack(dataDir);
let xvfb;
let env;

async function waitFor(what, probe, timeoutMs = 30000, everyMs = 100) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

async function x11(command, ...args) {
  try {
    return (await run(command, args, { env })).stdout;
  } catch {
    return '';
  }
}

// The visible top-level window titled "Kelvarin", of the given process when one is given.
async function kelvarinWindow(pid) {
  const pidArgs = pid ? ['--pid', String(pid)] : [];
  const ids = await x11('xdotool', 'search', '--onlyvisible', ...pidArgs, '--name', '^Kelvarin$');
  return ids.trim().split('\n').filter(Boolean)[0];
}

function exitOf(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return Promise.race([
    once(child, 'exit').then(([code, signal]) => ({ code, signal })),
    // An unref'd timer: a process that has exited must not keep the test waiting out the limit.
    new Promise((resolve) => setTimeout(resolve, timeoutMs).unref()).then(() => ({ code: null, signal: 'timeout' })),
  ]);
}

before(async () => {
  // -displayfd: Xvfb picks a free display itself, so parallel tests never share one.
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  let display = '';
  xvfb.stdio[3].on('data', (chunk) => (display += chunk));
  await waitFor('Xvfb', () => display.includes('\n'), 20000);
  env = { ...process.env, DISPLAY: `:${display.trim()}`, XDG_DATA_HOME: xdgDataHome, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
  delete env.WAYLAND_DISPLAY;
});

after(() => {
  xvfb?.kill();
  fs.rmSync(tmp, { recursive: true, force: true });
});

test('the plain program opens its window and ends with status 0 when the window is closed', async () => {
  const host = spawn(options.kelvarin, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  host.stderr.on('data', (chunk) => (stderr += chunk));
  try {
    const window = await waitFor('the Kelvarin window', () => kelvarinWindow(host.pid));
    const info = await x11('xwininfo', '-id', window);
    assert.match(info, /Width: 1360\n/);
    assert.match(info, /Height: 860\n/);
    const hints = await x11('xprop', '-id', window, 'WM_NORMAL_HINTS');
    assert.match(hints, /program specified minimum size: 360 by 560/);
    assert.doesNotMatch(hints, /maximum size/);
    assert.match(await x11('xprop', '-id', window, 'WM_CLASS'), /"org\.kelvarin\.Kelvarin"/);
    const icons = await x11('xprop', '-id', window, '_NET_WM_ICON');
    for (const size of [16, 32, 64]) assert.match(icons, new RegExp(`Icon \\(${size} x ${size}\\)`));

    await run(options['wm-close'], [window], { env });
    const exit = await exitOf(host, 20000);
    assert.deepEqual(exit, { code: 0, signal: null }, stderr);
  } finally {
    host.kill('SIGKILL');
  }
});

// The WebKitWebProcess children of pid.
function webProcessesOf(pid) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid && fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('WebKitWebProcess')) found.push(Number(name));
    } catch {}
  }
  return found;
}

// Run without a driver (WebDriver ends its session when the page's web process goes): its trace tells when the
// page has read its map's image.
test('a killed web process is replaced and the page reads its map again, twice; the host still ends with 0', async () => {
  const trace = path.join(tmp, 'web-process-trace.log');
  const host = spawn(options.automation, ['--data-dir', dataDir, '--trace-file', trace], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  host.stderr.on('data', (chunk) => (stderr += chunk));
  const images = () =>
    (fs.existsSync(trace) ? fs.readFileSync(trace, 'utf8') : '').split('\n').filter((l) => l.startsWith('qzasset 200 ')).length;
  try {
    const window = await waitFor('the Kelvarin window', () => kelvarinWindow(host.pid));
    await waitFor('the page to read its map image', () => images() > 0);
    for (let i = 1; i <= 2; i++) {
      const before = images();
      // Every web process of the host, the page's among them (WebKit may keep a spare one started).
      const old = webProcessesOf(host.pid);
      assert.ok(old.length, 'a web process under the host');
      for (const pid of old) process.kill(pid, 'SIGKILL');
      await waitFor(`the reloaded page to read its map image (stderr: ${stderr})`, () => images() > before);
      assert.ok(webProcessesOf(host.pid).every((pid) => !old.includes(pid)));
    }
    const ends = stderr.split('\n').filter((l) => l.startsWith("kelvarin: the page's web process ended"));
    assert.equal(ends.length, 2, stderr);
    assert.match(ends[1], /; reloading kelvarin:\/\/localhost\/#\d+$/);
    await run(options['wm-close'], [window], { env });
    assert.deepEqual(await exitOf(host, 20000), { code: 0, signal: null }, stderr);
  } finally {
    host.kill('SIGKILL');
  }
});

test('without a display the program ends with status 101 and says why', async () => {
  const { DISPLAY, ...noDisplay } = env;
  const host = spawn(options.kelvarin, [], { env: noDisplay, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  host.stderr.on('data', (chunk) => (stderr += chunk));
  assert.deepEqual(await exitOf(host, 20000), { code: 101, signal: null });
  assert.match(stderr, /cannot open display/);
});

// --- WebDriver ------------------------------------------------------------------------------------

async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  return port;
}

class WebDriver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
  }
  async call(method, route, body) {
    const response = await fetch(this.base + route, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) throw new Error(`${method} ${route}: ${JSON.stringify(value)}`);
    return value;
  }
  async startSession(args) {
    const value = await this.call('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          unhandledPromptBehavior: 'accept',
          'webkitgtk:browserOptions': { binary: options.automation, args },
        },
      },
    });
    this.session = `/session/${value.sessionId}`;
    return value;
  }
  execute(script, args = []) {
    return this.call('POST', `${this.session}/execute/sync`, { script, args });
  }
  executeAsync(script, args = []) {
    return this.call('POST', `${this.session}/execute/async`, { script, args });
  }
  async click(css) {
    const element = await this.call('POST', `${this.session}/element`, { using: 'css selector', value: css });
    await this.call('POST', `${this.session}/element/${Object.values(element)[0]}/click`, {});
  }
  async endSession() {
    await this.call('DELETE', this.session);
    this.session = undefined;
  }
}

// Runs in the page; resolves with what the page saw.
const PROBE = `
const done = arguments[arguments.length - 1];
(async () => {
  const seen = {};
  const bridge = window.__KELVARIN__;
  const rejection = (promise) => promise.then(() => 'resolved', (error) => error);
  seen.invokeType = typeof bridge.invoke;
  seen.index = await bridge.invoke('read_pack_json', { pack: '30', relPath: 'pack30/data/index.enc' });
  seen.unknown = await rejection(bridge.invoke('no_such_command', {}));
  seen.bothArgsBad = await rejection(bridge.invoke('read_pack_json', { relPath: 5 }));
  seen.notFound = await rejection(bridge.invoke('read_pack_json', { pack: '30', relPath: 'pack30/data/no_such_document.enc' }));
  seen.secure = window.isSecureContext;

  const image = new Image();
  seen.image = await new Promise((resolve) => {
    image.onload = () => resolve(image.naturalWidth + 'x' + image.naturalHeight);
    image.onerror = () => resolve('error');
    image.src = 'qzasset://localhost/pack30/img/map.png';
  });
  const ranged = await fetch('qzasset://localhost/pack30/bgm/test.enc', { headers: { Range: 'bytes=0-9' } });
  seen.ranged = [ranged.status, ranged.headers.get('Content-Range'), ranged.headers.get('Content-Type'),
                 (await ranged.arrayBuffer()).byteLength];

  // Markup and setAttribute reach media elements too.
  const holder = document.createElement('div');
  holder.style.display = 'none';
  holder.innerHTML = '<audio src="qzasset://localhost/pack30/bgm/test.enc"></audio>' +
                     '<video><source src="qzasset://localhost/pack30/bgm/test.enc"></video>';
  document.body.append(holder);
  await new Promise((resolve) => setTimeout(resolve, 0));
  const set = document.createElement('audio');
  set.setAttribute('src', 'qzasset://localhost/pack30/bgm/test.enc');
  const notMedia = document.createElement('img');
  notMedia.setAttribute('src', 'qzasset://localhost/pack30/img/map.png');
  seen.markup = [holder.querySelector('audio').getAttribute('src'), holder.querySelector('source').getAttribute('src'),
                 set.getAttribute('src'), notMedia.getAttribute('src')];
  holder.remove();

  // A seek before playing makes the media player ask for a byte range.
  const audio = new Audio();
  audio.preload = 'metadata';
  const event = (name) => new Promise((resolve) => audio.addEventListener(name, resolve, { once: true }));
  const metadata = event('loadedmetadata');
  audio.src = 'qzasset://localhost/pack30/bgm/test.enc';
  seen.audioSrc = audio.src;
  await metadata;
  seen.duration = audio.duration;
  const seeked = event('seeked');
  audio.currentTime = 15;
  await seeked;
  seen.play = await audio.play().then(() => 'playing', (error) => String(error));
  const start = Date.now();
  while (audio.currentTime < 15.3 && Date.now() - start < 10000) await new Promise((r) => setTimeout(r, 50));
  seen.playedTo = audio.currentTime;
  seen.audioError = audio.error && audio.error.code;
  audio.pause();
  done(seen);
})().catch((error) => done({ failed: String(error) }));
`;

test('the automation build serves the page: bridge, qzasset, music through the media endpoint, storage', async () => {
  const trace = path.join(tmp, 'trace.txt');
  const port = await freePort();
  // The driver's output carries the program's too (page console messages included): kept for a failure.
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let driverLog = '';
  driver.stdout.on('data', (chunk) => (driverLog += chunk));
  driver.stderr.on('data', (chunk) => (driverLog += chunk));
  const webdriver = new WebDriver(port);
  try {
    await waitFor('WebKitWebDriver', () => fetch(`${webdriver.base}/status`).then((r) => r.ok, () => false), 20000);
    const args = ['--automation', '--data-dir', dataDir, '--trace-file', trace];
    const session = await webdriver.startSession(args);
    assert.equal(session.capabilities.browserName, 'Kelvarin');
    // The application origin; once a map is shown, its id follows as the fragment.
    assert.match(await webdriver.call('GET', `${webdriver.session}/url`), /^kelvarin:\/\/localhost\/(#\d+)?$/);

    // The page boots from the test pack and shows its one map; that is the picture worth keeping.
    await waitFor('the page to open the map', () =>
      webdriver.execute("return document.getElementById('cur-title').textContent").then((t) => t === pack.mapName),
    );
    await sleep(500);
    fs.mkdirSync(path.dirname(options.screenshot), { recursive: true });
    await run('import', ['-window', 'root', options.screenshot], { env });

    const seen = await webdriver.executeAsync(PROBE);
    assert.equal(seen.failed, undefined);
    assert.equal(seen.invokeType, 'function');
    assert.equal(seen.index, pack.indexText);
    assert.equal(seen.unknown, 'unknown command: no_such_command');
    assert.equal(
      seen.bothArgsBad,
      'invalid args `pack` for command `read_pack_json`: command read_pack_json missing required key pack',
    );
    assert.equal(seen.notFound, `未找到文件: pack30/data/no_such_document.enc (data_dir=${dataDir})`);
    assert.equal(seen.secure, true);
    assert.equal(seen.image, `${pack.imageWidth}x${pack.imageHeight}`);
    assert.deepEqual(seen.ranged, [206, `bytes 0-9/${pack.trackBytes}`, 'audio/wav', 10]);
    const endpoint = /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/pack30\//;
    assert.match(seen.audioSrc, endpoint);
    for (const src of seen.markup.slice(0, 3)) assert.match(src, endpoint);
    assert.equal(seen.markup[3], 'qzasset://localhost/pack30/img/map.png');
    assert.equal(Math.round(seen.duration), pack.trackSeconds);
    assert.equal(seen.play, 'playing');
    assert.ok(seen.playedTo >= 15.3, `played to ${seen.playedTo}`);
    assert.equal(seen.audioError, null);

    // The page's own player, started by its button, streams the map's track from the endpoint.
    await webdriver.click('#bgm-play');
    const played = await waitFor('the page to play its track', () =>
      webdriver.execute('return !audio.paused && audio.currentTime > 0.3 && audio.currentSrc'),
    );
    assert.match(played, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/pack30\/bgm\/test\.enc$/);

    // A load of a file: URI from outside the page, as a file dropped onto the window makes, is refused: the
    // driver's navigation never completes and the page stays.
    await webdriver.call('POST', `${webdriver.session}/timeouts`, { pageLoad: 1500 });
    await assert.rejects(webdriver.call('POST', `${webdriver.session}/url`, { url: `file://${tmp}/` }), /timeout/);
    assert.match(await webdriver.execute('return location.href'), /^kelvarin:\/\/localhost\/(#\d+)?$/);

    const stored = `kept-${process.pid}`;
    await webdriver.execute("localStorage.setItem('window-test', arguments[0])", [stored]);
    const window = await kelvarinWindow();
    const pid = Number((await x11('xdotool', 'getwindowpid', window)).trim());
    await webdriver.endSession();
    await waitFor('the automation build to exit', () => !fs.existsSync(`/proc/${pid}`), 20000);

    const lines = fs.readFileSync(trace, 'utf8').split('\n');
    assert.ok(lines.includes('bridge read_pack_json ok'));
    assert.ok(lines.includes('bridge no_such_command unknown'));
    assert.ok(lines.includes('qzasset 200 pack30/img/map.png -'));
    assert.ok(lines.includes('qzasset 206 pack30/bgm/test.enc bytes=0-9'));
    assert.ok(lines.some((line) => /^media 206 pack30\/bgm\/test\.enc bytes=\d+-$/.test(line)), lines.join('\n'));

    // A second run on the same data directory finds the page's web storage again.
    await webdriver.startSession(args);
    assert.equal(await webdriver.execute("return localStorage.getItem('window-test')"), stored);
    await webdriver.endSession();
  } catch (error) {
    const traced = fs.existsSync(trace) ? fs.readFileSync(trace, 'utf8') : '';
    error.message += `\n--- trace ---\n${traced}\n--- WebKitWebDriver and program ---\n${driverLog}`;
    throw error;
  } finally {
    driver.kill();
    await exitOf(driver, 5000);
  }
});
