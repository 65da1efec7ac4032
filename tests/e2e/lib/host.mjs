// The harness of every test that starts Kelvarin: the real window (the automation build) under WebKitWebDriver,
// one process per session, each on a data directory of its own, all under one test environment (program.mjs).
//
//   const suite = hostSuite();                       // one driver per test file; hooks close what a test left open
//   test('...', async () => {
//     const h = await suite.open({ world: buildWorld({...}) });   // or { demo: true }, or { dataDir } to restart
//     await h.waitForMap(1000);                      // every wait is bounded and says what it saw
//     await h.until(() => h.js(() => ...), 'what it waits for', 10000);
//     ...
//     assert.equal(await h.quit(), 0);               // the process's exit status
//   });
//
// hostSuite({ env, program, args }): env is added to the test environment of the driver and so of the program;
// program and args are passed to launchHost for every session. The lower pieces (startXvfb, startDriver,
// startPlain, launchHost, makeDataDir, testEnv, freePort) come from program.mjs, the waits from wait.mjs; all are
// exported here as well.
import { before, after, afterEach } from 'node:test';
import { rmSync } from 'node:fs';
import { launchHost, makeDataDir, startDriver } from './program.mjs';

export * from './program.mjs';
export * from './wait.mjs';

export function hostSuite({ env = {}, program, args } = {}) {
  let wd = null;
  const open = [];
  const dirs = [];
  const keep = process.env.KELVARIN_E2E_KEEP === '1';
  before(async () => {
    wd = await startDriver({ env });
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
    // options: { world } | { demo: true } | { dataDir } (an existing data directory, e.g. to restart on it);
    // args: the program's arguments after the harness's, in place of the suite's
    async open(options = {}) {
      const dataDir = options.dataDir ?? this.dataDir(options);
      const h = await launchHost(wd.url, dataDir, { program, args: options.args ?? args });
      open.push(h);
      return h;
    },
  };
}

// Calls the page bridge from the page and reports how the promise settled: {ok, value}, or {ok: false, error,
// type} where a rejection must be the message itself.
export function invokeBridge(h, name, args = {}) {
  return h.jsAsync(
    (name, args, done) => {
      window.__KELVARIN__.invoke(name, args).then(
        (value) => done({ ok: true, value }),
        (error) => done({ ok: false, error, type: typeof error }),
      );
    },
    name,
    args,
  );
}
