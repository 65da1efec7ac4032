// Runs the real Kelvarin window (the automation build) under WebKitWebDriver, one process per session, each on a
// data directory of its own.
//
//   const suite = hostSuite();                       // one driver per test file; hooks close what a test left open
//   test('...', async () => {
//     const h = await suite.open({ world: buildWorld({...}) });   // or { demo: true }, or { dataDir } to restart
//     await h.waitForMap(1000);
//     ...
//     assert.equal(await h.quit(), 0);               // the process's exit status
//   });
import { before, after, afterEach } from 'node:test';
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';
import { startDriver } from './driver.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(HERE, '../../..');
export const BUILD_DIR = resolve(process.env.KELVARIN_BUILD_DIR ?? join(REPO, 'build'));
export const PROGRAM = join(BUILD_DIR, 'host/kelvarin-automation');
export const DEMO_WORLD = join(BUILD_DIR, 'demo-world');
export const ARTIFACTS = join(BUILD_DIR, 'artifacts');
const LAUNCHER = join(HERE, 'launch-host.sh');
// The application reports itself to the driver under its product name.
export const BROWSER_NAME = 'Kelvarin';
const EXIT_TIMEOUT_MS = 15000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh data directory: the packs of a fixture world written into it, or the demo world's packs linked in.
export function makeDataDir({ world = null, demo = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-e2e-'));
  if (world) world.writeTo(dir);
  if (demo) for (const pack of ['pack30', 'pack60']) symlinkSync(join(DEMO_WORLD, pack), join(dir, pack));
  return dir;
}

export async function launchHost(driverUrl, dataDir) {
  const run = mkdtempSync(join(tmpdir(), 'kelvarin-e2e-run-'));
  const files = {
    pid: join(run, 'pid'),
    status: join(run, 'status'),
    log: join(run, 'program.log'),
    trace: join(run, 'trace.log'),
  };
  const args = [PROGRAM, files.pid, files.status, files.log, '--automation', '--data-dir', dataDir, '--trace-file', files.trace];
  const capabilities = { browserName: BROWSER_NAME, 'webkitgtk:browserOptions': { binary: LAUNCHER, args } };
  if (!existsSync(PROGRAM)) throw new Error(`${PROGRAM} is missing: build the automation target first`);
  // A program that ends before it takes the session would leave the driver waiting: fail with its log instead.
  let watching = true;
  const endedEarly = (async () => {
    while (watching && !existsSync(files.status)) await sleep(100);
    if (watching) throw new Error(`the program ended with status ${readText(files.status).trim()}:\n${readText(files.log)}`);
  })();
  try {
    const driver = await Promise.race([
      new Builder().usingServer(driverUrl).withCapabilities(capabilities).build(),
      endedEarly,
    ]);
    await driver.manage().setTimeouts({ script: 20000 });
    return hostMethods({ driver, dataDir, run, files });
  } catch (error) {
    // No session: a program that did start is this harness's to end.
    const pid = Number(readText(files.pid).trim());
    if (pid && !existsSync(files.status)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
    throw error;
  } finally {
    watching = false;
  }
}

const readText = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '');

function hostMethods(h) {
  let ended = null;
  return Object.assign(h, {
    // Lines the host wrote for each answered request: "qzasset 200 pack30/map/1000.png -", "media 206 /pack30/bgm/a.enc
    // bytes=0-", "bridge read_pack_json ok".
    trace: () => readText(h.files.trace).split('\n').filter(Boolean),
    // The program's standard output and error (page console messages included).
    log: () => readText(h.files.log),
    pid: () => Number(readText(h.files.pid).trim()) || null,

    js: (fn, ...args) => h.driver.executeScript(fn, ...args),
    // fn(...args, done): resolves with what fn hands to done.
    jsAsync: (fn, ...args) => h.driver.executeAsyncScript(fn, ...args),

    // what: a text, or a function giving one when the wait has failed (to tell what was seen instead).
    async until(pred, what = 'condition', timeout = 15000) {
      const end = Date.now() + timeout;
      for (;;) {
        const v = await pred();
        if (v) return v;
        if (Date.now() > end) {
          throw new Error(`timed out waiting for ${typeof what === 'function' ? await what() : what}`);
        }
        await sleep(50);
      }
    },

    // Shown: the record is current, its image applied and the loading overlay hidden.
    waitForMap(id, timeout = 20000) {
      return h.until(
        () =>
          h.js(
            (id) =>
              typeof curMap !== 'undefined' &&
              !!curMap &&
              curMap.id === id &&
              !!mapImg &&
              mapImg.complete &&
              mapImg.naturalWidth > 0 &&
              getComputedStyle(document.getElementById('loading')).display === 'none',
            id,
          ),
        `map ${id} to be shown`,
        timeout,
      );
    },

    // Two animation frames, so what the page last drew is on screen.
    frames: () => h.jsAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))),

    // How the program ended: its exit status, or null while it runs.
    exitStatus() {
      const text = readText(h.files.status).trim();
      return text === '' ? null : Number(text);
    },

    async waitForExit(timeout = EXIT_TIMEOUT_MS) {
      const end = Date.now() + timeout;
      while (h.exitStatus() === null) {
        if (Date.now() > end) return null;
        await sleep(50);
      }
      return h.exitStatus();
    },

    // Ends the session (the driver closes the window) and returns the exit status of the program.
    async quit() {
      if (!ended) {
        ended = (async () => {
          await h.driver.quit().catch(() => {});
          const status = await h.waitForExit();
          if (status === null) h.kill();
          return status;
        })();
      }
      return ended;
    },

    // Last resort for a window that does not close: this session's own process, by its PID.
    kill() {
      const pid = h.pid();
      if (pid && h.exitStatus() === null) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
      }
    },

    removeFiles() {
      rmSync(h.run, { recursive: true, force: true });
    },
  });
}

export function hostSuite() {
  let wd = null;
  const open = [];
  const dirs = [];
  const keep = process.env.KELVARIN_E2E_KEEP === '1';
  before(async () => {
    wd = await startDriver();
  });
  afterEach(async () => {
    while (open.length) {
      const h = open.pop();
      const status = await h.quit();
      if (status === null) console.error(`# the window's process did not end; killed. Log:\n${h.log()}`);
      if (!keep) h.removeFiles();
    }
  });
  after(async () => {
    await wd?.stop();
    if (!keep) for (const d of dirs) rmSync(d, { recursive: true, force: true });
  });
  return {
    driverOutput: () => wd?.output() ?? '',
    dataDir(options) {
      const dir = makeDataDir(options);
      dirs.push(dir);
      return dir;
    },
    // options: { world } | { demo: true } | { dataDir } (an existing data directory, e.g. to restart on it)
    async open(options = {}) {
      const dataDir = options.dataDir ?? this.dataDir(options);
      const h = await launchHost(wd.url, dataDir);
      open.push(h);
      return h;
    },
  };
}
