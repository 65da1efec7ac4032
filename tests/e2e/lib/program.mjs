// Starts Kelvarin for a test, always under one test environment (TEST_ENV): the plain program as a child process,
// or the automation build as a WebKitWebDriver session; a private Xvfb, the driver and free loopback ports too.
// Test files use hostSuite() from host.mjs; this module is for harnesses and for tests of the plain program.
//
//   const x = await startXvfb();                          // { display, env: { DISPLAY }, stop() }
//   const p = startPlain({ env: x.env });                 // { child, pid, stderr(), exit(ms) }
//   const wd = await startDriver({ env: x.env });         // { url, output(), stop() }; env: added to TEST_ENV
//   const h = await launchHost(wd.url, makeDataDir({ world }), { program, args });  // the session's methods:
//     h.js / h.jsAsync / h.until / h.waitForMap / h.frames / h.trace / h.log / h.pid / h.exitStatus / h.quit / h.kill
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';
import { bounded, exitOf, sleep, until } from './wait.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(HERE, '../../..');
export const BUILD_DIR = resolve(process.env.KELVARIN_BUILD_DIR ?? join(REPO, 'build'));
export const PROGRAM = join(BUILD_DIR, 'host/kelvarin-automation');
export const PLAIN_PROGRAM = join(BUILD_DIR, 'host/kelvarin');
export const DEMO_WORLD = join(BUILD_DIR, 'demo-world');
export const ARTIFACTS = join(BUILD_DIR, 'artifacts');
export const WEBDRIVER = process.env.KELVARIN_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
const LAUNCHER = join(HERE, 'launch-host.sh');
// The application reports itself to the driver under its product name.
export const BROWSER_NAME = 'Kelvarin';
const EXIT_TIMEOUT_MS = 15000;

// GTK's accessibility bridge is of no use to the tests, and a test machine has no sound server: without these
// ranks every new media pipeline first tries PulseAudio, JACK (which may try to start a server) and OSS before it
// falls back to a fake sink, and a track switched during that probe stalls now and then (about one switch in a
// hundred here); a media element's first load has been seen to hang outright on a fresh machine. X11 only: the
// window tests read the window through the X server.
export const TEST_ENV = {
  NO_AT_BRIDGE: '1',
  GST_PLUGIN_FEATURE_RANK: 'pulsesink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE',
  GDK_BACKEND: 'x11',
};

// The environment for anything that starts the program: this process's, TEST_ENV, then extra (a value of
// undefined removes a variable).
export function testEnv(extra = {}) {
  const env = { ...process.env, ...TEST_ENV, ...extra };
  delete env.WAYLAND_DISPLAY;
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete env[key];
  return env;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A display of its own: Xvfb picks a free one (-displayfd), so parallel tests never share one. No window manager.
// -noreset: by default the server resets when its last client leaves, and a client that connects during the reset
// is dropped before its setup is answered ("cannot open display"), as a test that starts a new window after the
// last one closed does now and then.
export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  });
  let display = '';
  let stderr = '';
  child.stdio[3].on('data', (chunk) => (display += chunk));
  child.stderr.on('data', (chunk) => (stderr += chunk));
  await until(() => display.includes('\n') || child.exitCode !== null, 'Xvfb to name its display', 20000);
  if (!display.includes('\n')) throw new Error(`Xvfb ended with status ${child.exitCode}:\n${stderr}`);
  return {
    display: `:${display.trim()}`,
    env: { DISPLAY: `:${display.trim()}` },
    async stop() {
      child.kill();
      await exitOf(child, 5000);
    },
  };
}

// The plain program (no driver) under the test environment; env is added to it.
export function startPlain({ program = PLAIN_PROGRAM, args = [], env = {} } = {}) {
  const child = spawn(program, args, { env: testEnv(env), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  return {
    child,
    pid: child.pid,
    stderr: () => stderr,
    exit: (timeoutMs = EXIT_TIMEOUT_MS) => exitOf(child, timeoutMs),
    kill: () => child.kill('SIGKILL'),
  };
}

async function driverReady(url) {
  try {
    const res = await fetch(url + '/status', { signal: AbortSignal.timeout(2000) });
    const body = await res.json();
    return body?.value?.ready === true;
  } catch {
    return false;
  }
}

// WebKitWebDriver on a free loopback port; the programs it starts inherit its environment, testEnv(env). The port
// is picked free and then handed over, so another process may take it in between: try a few times. Its output
// (the program's too, page console messages included) is kept for failure reports.
export async function startDriver({ env = {} } = {}) {
  let lastOutput = '';
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    const child = spawn(WEBDRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
      env: testEnv(env),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const up = await until(
      async () => (child.exitCode !== null ? 'ended' : (await driverReady(url)) && 'ready'),
      'WebKitWebDriver to answer /status',
      10000,
    ).catch(() => 'silent');
    if (up === 'ready') {
      return {
        url,
        output: () => output,
        async stop() {
          child.kill('SIGTERM');
          if ((await exitOf(child, 5000)).signal === 'timeout') child.kill('SIGKILL');
        },
      };
    }
    child.kill('SIGKILL');
    lastOutput = output;
  }
  throw new Error(`WebKitWebDriver did not start:\n${lastOutput}`);
}

// A fresh data directory: the packs of a fixture world written into it, or the demo world's packs linked in.
export function makeDataDir({ world = null, demo = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-e2e-'));
  if (world) world.writeTo(dir);
  if (demo) for (const pack of ['pack30', 'pack60']) symlinkSync(join(DEMO_WORLD, pack), join(dir, pack));
  return dir;
}

const readText = (file) => (existsSync(file) ? readFileSync(file, 'utf8') : '');

// A session of the automation build on dataDir. args follow the harness's own (--automation --data-dir --trace-file).
export async function launchHost(driverUrl, dataDir, { program = PROGRAM, args = [] } = {}) {
  const run = mkdtempSync(join(tmpdir(), 'kelvarin-e2e-run-'));
  const files = {
    pid: join(run, 'pid'),
    status: join(run, 'status'),
    log: join(run, 'program.log'),
    trace: join(run, 'trace.log'),
  };
  const launcherArgs = [program, files.pid, files.status, files.log,
    '--automation', '--data-dir', dataDir, '--trace-file', files.trace, ...args];
  const capabilities = { browserName: BROWSER_NAME, 'webkitgtk:browserOptions': { binary: LAUNCHER, args: launcherArgs } };
  if (!existsSync(program)) throw new Error(`${program} is missing: build the automation target first`);
  // A program that ends before it takes the session would leave the driver waiting: fail with its log instead.
  let watching = true;
  const endedEarly = (async () => {
    while (watching && !existsSync(files.status)) await sleep(100);
    if (watching) throw new Error(`the program ended with status ${readText(files.status).trim()}:\n${readText(files.log)}`);
  })();
  try {
    const driver = await bounded(
      Promise.race([new Builder().usingServer(driverUrl).withCapabilities(capabilities).build(), endedEarly]),
      'the program to take the WebDriver session',
      60000,
      () => readText(files.log),
    );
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

function scriptFailed(h, error, fn) {
  if (error?.name === 'ScriptTimeoutError') {
    const source = String(fn).replace(/\s+/g, ' ');
    error.message = `timed out waiting for the page script to finish: ${source.slice(0, 300)}` +
      `\n--- the program's last lines ---\n${h.log().split('\n').slice(-20).join('\n')}`;
  }
  throw error;
}

function hostMethods(h) {
  let ended = null;
  return Object.assign(h, {
    // Lines the host wrote for each answered request: "qzasset 200 pack30/map/1000.png -", "media 206 /pack30/bgm/a.enc
    // bytes=0-", "bridge read_pack_json ok".
    trace: () => readText(h.files.trace).split('\n').filter(Boolean),
    // The program's standard output and error (page console messages included).
    log: () => readText(h.files.log),
    pid: () => Number(readText(h.files.pid).trim()) || null,

    // Scripts are bounded by the session's script timeout (20 s unless a test sets another); one that runs out
    // fails naming the script and with the program's last lines.
    js: (fn, ...args) => h.driver.executeScript(fn, ...args).catch((e) => scriptFailed(h, e, fn)),
    // fn(...args, done): resolves with what fn hands to done.
    jsAsync: (fn, ...args) => h.driver.executeAsyncScript(fn, ...args).catch((e) => scriptFailed(h, e, fn)),

    // what: a text, or a function giving one when the wait has failed (to tell what was seen instead).
    until: (pred, what = 'condition', timeout = 15000) => until(pred, what, timeout),

    // Shown: the record is current, its picture applied (the single image loaded, or the pyramid's tiles)
    // and the loading overlay hidden.
    waitForMap(id, timeout = 20000) {
      return h.until(
        () =>
          h.js(
            (id) =>
              typeof curMap !== 'undefined' &&
              !!curMap &&
              curMap.id === id &&
              ((!!mapImg && mapImg.complete && mapImg.naturalWidth > 0) ||
                (typeof mapPyramid !== 'undefined' && !!mapPyramid)) &&
              getComputedStyle(document.getElementById('loading')).display === 'none',
            id,
          ),
        async () => `map ${id} to be shown (saw ${await h.js(() => JSON.stringify({
          map: typeof curMap !== 'undefined' && curMap ? curMap.id : null,
          title: document.getElementById('cur-title')?.textContent,
          loading: getComputedStyle(document.getElementById('loading')).display,
        })).catch((e) => String(e))})`,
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
      return until(() => h.exitStatus() !== null, 'exit', timeout).then(() => h.exitStatus(), () => null);
    },

    // Ends the session (the driver closes the window) and returns the exit status of the program.
    async quit() {
      if (!ended) {
        ended = (async () => {
          await bounded(h.driver.quit(), 'the driver to end the session', EXIT_TIMEOUT_MS).catch(() => {});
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
