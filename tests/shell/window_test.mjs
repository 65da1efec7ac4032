// The real host in a real window, on a private Xvfb: the plain program's window (size, limits, icon,
// closing through the X server), then the automation build driven through WebKitWebDriver (bridge,
// qzasset, music through the media endpoint with 206 answers, web storage kept between runs). The program
// starts through the e2e harness (tests/e2e/lib), under its test environment.
//
// Usage: node window_test.mjs --kelvarin BIN --automation BIN --wm-close BIN --screenshot PNG
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { By } from 'selenium-webdriver';
import { launchHost, startDriver, startPlain, startXvfb, testEnv, until } from '../e2e/lib/host.mjs';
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
// Added to the test environment: this test's display, and a data home whose default data directory holds the pack.
let extraEnv;

const waitFor = (what, probe, timeoutMs = 30000, everyMs = 100) => until(probe, what, timeoutMs, everyMs);

async function x11(command, ...args) {
  try {
    return (await run(command, args, { env: testEnv(extraEnv), timeout: 10000 })).stdout;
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

before(async () => {
  xvfb = await startXvfb();
  extraEnv = { ...xvfb.env, XDG_DATA_HOME: xdgDataHome };
});

after(async () => {
  await xvfb?.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
});

test('the plain program opens its window and ends with status 0 when the window is closed', { timeout: 60000 }, async () => {
  const host = startPlain({ program: options.kelvarin, env: extraEnv });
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

    await run(options['wm-close'], [window], { env: testEnv(extraEnv), timeout: 10000 });
    const exit = await host.exit(20000);
    assert.deepEqual(exit, { code: 0, signal: null }, host.stderr());
  } finally {
    host.kill();
  }
});

test('without a display the program ends with status 101 and says why', { timeout: 30000 }, async () => {
  const host = startPlain({ program: options.kelvarin, env: { ...extraEnv, DISPLAY: undefined } });
  try {
    assert.deepEqual(await host.exit(20000), { code: 101, signal: null }, host.stderr());
    assert.match(host.stderr(), /^kelvarin: cannot open display/m);
  } finally {
    host.kill();
  }
});

// --- WebDriver ------------------------------------------------------------------------------------

// Runs in the page; resolves with what the page saw. Each wait is bounded, well inside the script timeout, and
// a wait that runs out names what it waited for and the state it saw.
const PROBE = `
const done = arguments[arguments.length - 1];
const within = (ms, what, promise, seen = () => '') => Promise.race([promise, new Promise((_, reject) =>
  setTimeout(() => reject(new Error('timed out after ' + ms + ' ms waiting for ' + what + ' (saw ' + seen() + ')')), ms))]);
(async () => {
  const seen = {};
  const bridge = window.__KELVARIN__;
  const rejection = (promise, what) => within(10000, what, promise.then(() => 'resolved', (error) => error));
  seen.invokeType = typeof bridge.invoke;
  seen.index = await within(10000, 'read_pack_json of the index',
                            bridge.invoke('read_pack_json', { pack: '30', relPath: 'pack30/data/index.enc' }));
  seen.unknown = await rejection(bridge.invoke('no_such_command', {}), 'an unknown command');
  seen.bothArgsBad = await rejection(bridge.invoke('read_pack_json', { relPath: 5 }), 'a call with bad args');
  seen.notFound = await rejection(bridge.invoke('read_pack_json', { pack: '30', relPath: 'pack30/data/no_such_document.enc' }),
                                  'a missing document');
  seen.secure = window.isSecureContext;

  const image = new Image();
  seen.image = await within(10000, 'the image to load or fail', new Promise((resolve) => {
    image.onload = () => resolve(image.naturalWidth + 'x' + image.naturalHeight);
    image.onerror = () => resolve('error');
    image.src = 'qzasset://localhost/pack30/img/map.png';
  }), () => 'complete=' + image.complete);
  const ranged = await within(10000, 'a ranged fetch',
                              fetch('qzasset://localhost/pack30/bgm/test.enc', { headers: { Range: 'bytes=0-9' } }));
  seen.ranged = [ranged.status, ranged.headers.get('Content-Range'), ranged.headers.get('Content-Type'),
                 (await within(10000, 'the ranged body', ranged.arrayBuffer())).byteLength];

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

  // A seek before playing makes the media player ask for a byte range. The first media pipeline of a fresh
  // machine may take a while (GStreamer scans its plugins once), hence the longer bounds.
  const audio = new Audio();
  audio.preload = 'metadata';
  const state = () => 'readyState=' + audio.readyState + ' networkState=' + audio.networkState +
    ' currentTime=' + audio.currentTime + ' duration=' + audio.duration + ' error=' + (audio.error && audio.error.code);
  const event = (name) => new Promise((resolve) => audio.addEventListener(name, resolve, { once: true }));
  const metadata = event('loadedmetadata');
  audio.src = 'qzasset://localhost/pack30/bgm/test.enc';
  seen.audioSrc = audio.src;
  await within(30000, 'loadedmetadata of the track', metadata, state);
  seen.duration = audio.duration;
  const seeked = event('seeked');
  audio.currentTime = 15;
  await within(30000, 'seeked to 15 s', seeked, state);
  seen.play = await within(30000, 'play() to settle', audio.play().then(() => 'playing', (error) => String(error)), state);
  const start = Date.now();
  while (audio.currentTime < 15.3 && Date.now() - start < 10000) await new Promise((r) => setTimeout(r, 50));
  seen.playedTo = audio.currentTime;
  seen.audioError = audio.error && audio.error.code;
  audio.pause();
  done(seen);
})().catch((error) => done({ failed: String(error) }));
`;

test('the automation build serves the page: bridge, qzasset, music through the media endpoint, storage', { timeout: 150000 }, async () => {
  const driver = await startDriver({ env: extraEnv });
  let h = null;
  try {
    h = await launchHost(driver.url, dataDir, { program: options.automation });
    assert.equal((await h.driver.getCapabilities()).get('browserName'), 'Kelvarin');
    // The application origin; once a map is shown, its id follows as the fragment.
    assert.match(await h.driver.getCurrentUrl(), /^kelvarin:\/\/localhost\/(#\d+)?$/);

    // The page boots from the test pack and shows its one map; that is the picture worth keeping.
    const title = () => h.js(() => document.getElementById('cur-title').textContent);
    await waitFor(async () => `the page to open the map (title ${JSON.stringify(await title())})`,
                  async () => (await title()) === pack.mapName);
    await sleep(500);
    fs.mkdirSync(path.dirname(options.screenshot), { recursive: true });
    await run('import', ['-window', 'root', options.screenshot], { env: testEnv(extraEnv), timeout: 20000 });

    await h.driver.manage().setTimeouts({ script: 120000 });
    const seen = await h.jsAsync(PROBE);
    await h.driver.manage().setTimeouts({ script: 20000 });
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
    await h.driver.findElement(By.css('#bgm-play')).click();
    const playing = () => h.js(() => ({ paused: audio.paused, time: audio.currentTime, src: audio.currentSrc }));
    const played = await waitFor(
      async () => `the page to play its track (saw ${JSON.stringify(await playing())})`,
      () => h.js(() => !audio.paused && audio.currentTime > 0.3 && audio.currentSrc),
    );
    assert.match(played, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/pack30\/bgm\/test\.enc$/);

    // A load of a file: URI from outside the page, as a file dropped onto the window makes, is refused: the
    // driver's navigation never completes and the page stays.
    await h.driver.manage().setTimeouts({ pageLoad: 1500 });
    await assert.rejects(h.driver.get(`file://${tmp}/`), (error) => /timeout/i.test(`${error.name} ${error.message}`));
    assert.match(await h.js(() => location.href), /^kelvarin:\/\/localhost\/(#\d+)?$/);

    const stored = `kept-${process.pid}`;
    await h.js((value) => localStorage.setItem('window-test', value), stored);
    assert.equal(await h.quit(), 0, h.log());

    const lines = h.trace();
    assert.ok(lines.includes('bridge read_pack_json ok'));
    assert.ok(lines.includes('bridge no_such_command unknown'));
    assert.ok(lines.includes('qzasset 200 pack30/img/map.png -'));
    assert.ok(lines.includes('qzasset 206 pack30/bgm/test.enc bytes=0-9'));
    assert.ok(lines.some((line) => /^media 206 pack30\/bgm\/test\.enc bytes=\d+-$/.test(line)), lines.join('\n'));
    h.removeFiles();

    // A second run on the same data directory finds the page's web storage again.
    h = await launchHost(driver.url, dataDir, { program: options.automation });
    assert.equal(await h.js(() => localStorage.getItem('window-test')), stored);
    assert.equal(await h.quit(), 0, h.log());
  } catch (error) {
    error.message += `\n--- trace ---\n${h?.trace().join('\n') ?? ''}\n--- program ---\n${h?.log() ?? ''}` +
      `\n--- WebKitWebDriver ---\n${driver.output()}`;
    throw error;
  } finally {
    if (h) {
      await h.quit();
      h.removeFiles();
    }
    await driver.stop();
  }
});
