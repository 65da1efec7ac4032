// Starts Debian's WebKitWebDriver on a free loopback port and stops it again. Its output is kept for failure reports.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export const WEBDRIVER = process.env.KELVARIN_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function ready(url) {
  try {
    const res = await fetch(url + '/status');
    const body = await res.json();
    return body?.value?.ready === true;
  } catch {
    return false;
  }
}

// The port is picked free and then handed over, so another process may take it in between: try a few times.
// The program inherits the driver's environment. GTK's accessibility bridge is of no use to the tests, and a test
// machine has no sound server: without these ranks every new media pipeline first tries PulseAudio, JACK (which
// may try to start a server) and OSS before it falls back to a fake sink, and a track switched during that probe
// stalls now and then (about one switch in a hundred here).
const TEST_ENV = {
  NO_AT_BRIDGE: '1',
  GST_PLUGIN_FEATURE_RANK: 'pulsesink:NONE,jackaudiosink:NONE,oss4sink:NONE,osssink:NONE',
};

export async function startDriver({ env = { ...process.env, ...TEST_ENV } } = {}) {
  let lastOutput = '';
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    const child = spawn(WEBDRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    let exited = false;
    child.once('exit', () => (exited = true));
    for (let i = 0; i < 100 && !exited; i++) {
      if (await ready(url)) {
        return {
          url,
          output: () => output,
          async stop() {
            if (exited) return;
            const gone = new Promise((r) => child.once('exit', r));
            child.kill('SIGTERM');
            await gone;
          },
        };
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    if (!exited) child.kill('SIGKILL');
    lastOutput = output;
  }
  throw new Error(`WebKitWebDriver did not start:\n${lastOutput}`);
}
