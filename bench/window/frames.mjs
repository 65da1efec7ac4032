// Frame times in the real window: for each case, the distribution of animation-frame intervals from openMap
// through the fill-in, during a drag pan and during a wheel zoom, at the fitted scale and at 1, in each
// rendering mode (default gpu and cpu, ~4 min each; all: the five below); ratios against the small bare map
// measured in the same program. Run under
// scripts/with-xvfb.sh (or through `bash scripts/bench.sh window --case NAME --mode MODE`):
//   node bench/window/frames.mjs [--case bare,gates3000,...] [--mode gpu,cpu | all] [--json FILE] [--prelude JS]
// Cases: bare (always run first: the baseline), gates3000, npc20k, city, npc100k (frames-world.mjs) and demo1000,
// demo1002 (the demo world's town and tiled island, every layer on). Modes set the program's environment:
//   gpu     KELVARIN_RENDERING=gpu: Skia over GL (Mesa's llvmpipe on a machine without a GPU), which the
//           host would not choose itself on software GL
//   cpu     KELVARIN_RENDERING=cpu (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1): the host's default on software GL
//   nocomp  WEBKIT_DISABLE_COMPOSITING_MODE=1
//   runner  the page served over http (standalone mode: no host, so no pyramids) in the bare runner
//           (kelvarin-webkit-runner), engine defaults: the reference for
//   never   the same with hardware-acceleration-policy NEVER, which the host does not set
// A web process that dies ("the page's web process ended" on the host's standard error) is counted; the case
// it hit is reported as lost and the run goes on in a fresh program.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { BUILD_DIR, DEMO_WORLD, launchHost, startDriver, testEnv } from '../../tests/e2e/lib/program.mjs';
import { startServer } from '../page/server.mjs';
import { sleep } from '../../tests/e2e/lib/wait.mjs';
import { Summary } from '../page/summary.mjs';
import { FRAME_CASES, START_MAP, framesWorld } from './frames-world.mjs';
import { markdownTable } from './frames-table.mjs';
import { frameCase } from './in_frames.mjs';

const CASES = {
  ...Object.fromEntries(Object.entries(FRAME_CASES).map(([name, c]) => [name, { ...c, world: 'frames' }])),
  demo1000: { id: 1000, layers: ['warps', 'npcs', 'enc', 'gath', 'dung'], world: 'demo', start: 1003 },
  demo1002: { id: 1002, layers: ['warps', 'npcs', 'enc', 'gath', 'dung'], world: 'demo', start: 1003 },
};
export const MODES = {
  gpu: { KELVARIN_RENDERING: 'gpu', WEBKIT_SKIA_ENABLE_CPU_RENDERING: undefined },
  cpu: { KELVARIN_RENDERING: 'cpu' },
  nocomp: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  runner: { runner: [] },
  never: { runner: ['--acceleration', 'never'] },
};
const RUNNER = join(BUILD_DIR, 'bench/kelvarin-webkit-runner');
const DEATH = /the page's web process ended/g;

const { values } = parseArgs({
  options: {
    case: { type: 'string' }, mode: { type: 'string' }, json: { type: 'string' }, prelude: { type: 'string' },
    fill: { type: 'string' }, warm: { type: 'string' }, pan: { type: 'string' }, zoom: { type: 'string' }, settle: { type: 'string' },
  },
});
const wanted = (values.case ?? 'bare,gates3000,npc20k,city,npc100k,demo1000,demo1002').split(',');
for (const name of wanted) if (!CASES[name]) throw new Error(`no case ${name} (cases: ${Object.keys(CASES).join(', ')})`);
const caseNames = ['bare', ...wanted.filter((n) => n !== 'bare')];
const modes = values.mode === 'all' ? Object.keys(MODES) : (values.mode ?? 'gpu,cpu').split(',');
for (const m of modes) if (!MODES[m]) throw new Error(`no mode ${m} (modes: ${Object.keys(MODES).join(', ')})`);
const SPEC = {
  fillMs: Number(values.fill ?? 4000), panMs: Number(values.pan ?? 2500),
  zoomMs: Number(values.zoom ?? 2000), settleMs: Number(values.settle ?? 1000), warmMs: Number(values.warm ?? 1500),
};

// An experiment's script, run in the page before each case (a style switched off, a cause toggled).
const PRELUDE = values.prelude ? readFileSync(values.prelude, 'utf8') : '';

const deaths = (h) => (h.log().match(DEATH) || []).length;
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');

// One program on one world for one mode; started again after a death.
async function session(mode, world) {
  const cache = mkdtempSync(join(tmpdir(), 'kelvarin-frames-cache-'));
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvarin-frames-data-'));
  const root = world === 'demo' ? DEMO_WORLD : framesWorld();
  for (const pack of ['pack30', 'pack60']) symlinkSync(join(root, pack), join(dataDir, pack));
  const wd = await startDriver({ env: { XDG_CACHE_HOME: cache, ...MODES[mode] } });
  let h;
  try {
    h = await launchHost(wd.url, dataDir);
    await h.driver.manage().setTimeouts({ script: 30000 });
    // The page's own first open would otherwise race the case's first openMap.
    await h.until(() => h.js(() => typeof curMap !== 'undefined' && !!curMap &&
      getComputedStyle(document.getElementById('loading')).display === 'none'), 'the page to show its first map', 60000);
  } catch (e) {
    await wd.stop();
    throw e;
  }
  return {
    h,
    async close() {
      await h.quit();
      await wd.stop();
      rmSync(cache, { recursive: true, force: true });
      rmSync(dataDir, { recursive: true, force: true });
      h.removeFiles();
    },
  };
}

// Runs one case in the session's page, polling from outside; null when the web process died meanwhile.
async function runCase(s, c) {
  const before = deaths(s.h);
  const spec = { ...SPEC, id: c.id, start: c.start ?? START_MAP, layers: c.layers };
  const budget = Date.now() + 240000;
  if (PRELUDE) await s.h.js(PRELUDE);
  await s.h.js(`return (${frameCase})(arguments[0])`, spec);
  for (;;) {
    await sleep(500);
    if (deaths(s.h) > before) return { died: true };
    let st = null;
    try {
      st = await s.h.js(() => window.__frames && { done: window.__frames.done, phase: window.__frames.phase });
    } catch {
      // A page busy for the whole script timeout: keep polling until the case's budget runs out.
    }
    if (deaths(s.h) > before) return { died: true };
    if (st && st.done) break;
    if (!st && deaths(s.h) === before) {
      // The page was replaced without a death on record: treat it as lost too.
      const alive = await s.h.js(() => !!window.__frames).catch(() => true);
      if (!alive) return { died: true, note: 'page reloaded' };
    }
    if (Date.now() > budget) return { error: `still at ${st ? st.phase : '?'} after 240 s` };
  }
  const r = await s.h.js(() => ({ result: window.__frames.result, error: window.__frames.error, diag: window.__diag }));
  if (r.error) return { error: r.error };
  // What a prelude measured in the page, kept beside the frames.
  return r.diag === undefined || r.diag === null ? r.result : { ...r.result, diag: r.diag };
}

// The cases of one world in the bare runner, all in one page load: the page runs them in turn and prints each
// result; a web process that ends stops the runner (status 3) and the rest run in a fresh one.
async function runnerCases(mode, world, names) {
  const server = await startServer();
  server.setWorld(world === 'demo' ? DEMO_WORLD : framesWorld());
  const out = [];
  try {
    let left = [...names];
    while (left.length) {
      const specs = left.map((name) => ({ name, ...SPEC, id: CASES[name].id, start: CASES[name].start ?? START_MAP, layers: CASES[name].layers }));
      const dir = mkdtempSync(join(tmpdir(), 'kelvarin-frames-runner-'));
      const script = join(dir, 'frames.js');
      writeFileSync(script, `(() => {
        const frameCase = ${frameCase};
        const specs = ${JSON.stringify(specs)};
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        window.addEventListener('load', async () => {
          const end = performance.now() + 60000;
          while (performance.now() < end && !(typeof openMap === 'function' && typeof curMap !== 'undefined' && curMap)) await sleep(50);
          for (const spec of specs) {
            const t = Date.now();
            frameCase(spec);
            while (!window.__frames.done) await sleep(100);
            console.log('FRAMES_RESULT ' + JSON.stringify({ name: spec.name, seconds: (Date.now() - t) / 1000, error: window.__frames.error, result: window.__frames.result }));
          }
          window.webkit.messageHandlers.benchDone.postMessage('');
        });
      })();`);
      const cache = mkdtempSync(join(tmpdir(), 'kelvarin-frames-cache-'));
      const child = spawn(RUNNER, [server.url + 'index.html', '--user-script', script, ...MODES[mode].runner],
        { env: testEnv({ XDG_CACHE_HOME: cache }), stdio: ['ignore', 'pipe', 'pipe'] });
      let stdout = '', stderr = '';
      child.stdout.on('data', (d) => (stdout += d));
      child.stderr.on('data', (d) => (stderr += d));
      const timer = setTimeout(() => child.kill('SIGKILL'), 120000 * left.length);
      const status = await new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
      clearTimeout(timer);
      rmSync(dir, { recursive: true, force: true });
      rmSync(cache, { recursive: true, force: true });
      for (const m of (stdout + stderr).matchAll(/FRAMES_RESULT (\{.*\})/g)) {
        const r = JSON.parse(m[1]);
        out.push({ name: r.name, seconds: r.seconds, ...(r.error ? { error: r.error } : r.result) });
        left = left.filter((n) => n !== r.name);
      }
      if (!left.length) break;
      const died = status === 3;
      out.push({ name: left[0], ...(died ? { died: true } : { error: `runner ended (${status}): ${stderr.split('\n').slice(-3).join(' ')}` }) });
      left = left.slice(1);
    }
  } finally {
    await server.close();
  }
  return out;
}

const results = [];
const summary = new Summary('real window, frame times');
const f = (v) => (v === null || v === undefined ? '-' : v >= 100 ? v.toFixed(0) : v.toFixed(1));
function report(mode, name, loadBefore, r) {
  if (r.died || r.error) {
    console.log(`${mode} ${name}: ${r.died ? 'web process died' : 'failed: ' + r.error}`);
    return;
  }
  console.log(`${mode} ${name} (load ${loadBefore}): first ${f(r.first)} (first open ${f(r.firstCold)}); fill p50/p95/max ${f(r.fill.p50)}/${f(r.fill.p95)}/${f(r.fill.max)} (${r.fill.count}); ` +
    `pan fit ${f(r.pan_fit.p95)}/${f(r.pan_fit.max)} (${r.pan_fit.count}), at 1 ${f(r.pan_1.p95)}/${f(r.pan_1.max)} (${r.pan_1.count}); ` +
    `zoom fit ${f(r.zoom_fit.p95)}/${f(r.zoom_fit.max)} (${r.zoom_fit.count}), at 1 ${f(r.zoom_1.p95)}/${f(r.zoom_1.max)} (${r.zoom_1.count}); ` +
    `pins ${JSON.stringify(r.pins)}` + (r.diag === undefined ? '' : `; diag ${JSON.stringify(r.diag)}`));
}
console.log(`frame cases ${caseNames.join(', ')}; modes ${modes.join(', ')}; load ${load()}`);
for (const mode of modes) {
  for (const world of ['frames', 'demo']) {
    const names = caseNames.filter((n) => CASES[n].world === world);
    if (!names.length) continue;
    if (MODES[mode].runner) {
      const loadBefore = load();
      for (const r of await runnerCases(mode, world, names)) {
        const { name, ...rest } = r;
        results.push({ mode, case: name, load: loadBefore, ...rest });
        report(mode, name, loadBefore, r);
      }
      continue;
    }
    let s = null;
    let died = 0;
    for (const name of names) {
      const c = CASES[name];
      if (!s) s = await session(mode, world);
      const loadBefore = load();
      const t = Date.now();
      let r;
      try {
        r = await runCase(s, c);
      } catch (e) {
        r = { error: String(e.message || e).split('\n')[0] };
      }
      if (r.died || r.error) {
        if (r.died) died++;
        const d = deaths(s.h);
        await s.close().catch(() => {});
        s = null;
        console.log(`${mode} ${name}: deaths in that program: ${d}; going on in a fresh one`);
      }
      results.push({ mode, case: name, load: loadBefore, seconds: (Date.now() - t) / 1000, ...r });
      report(mode, name, loadBefore, r);
    }
    if (s) {
      const d = deaths(s.h);
      if (d > died) {
        results.push({ mode, case: '(between cases)', died: true, count: d - died });
        died = d;
      }
      await s.close().catch(() => {});
    }
  }
}

// Ratios of each case's p95 against the bare map's in the same mode.
for (const mode of modes) {
  const base = results.find((r) => r.mode === mode && r.case === 'bare' && r.fill);
  const lost = results.filter((r) => r.mode === mode && r.died).reduce((n, r) => n + (r.count ?? 1), 0);
  console.log(`${mode}: web-process deaths in the run: ${lost}`);
  if (!base) continue;
  for (const r of results.filter((x) => x.mode === mode && x.fill && x.case !== 'bare')) {
    for (const [key, label] of [['fill', 'fill-in'], ['pan_fit', 'pan at fit'], ['pan_1', 'pan at 1'], ['zoom_fit', 'zoom at fit'], ['zoom_1', 'zoom at 1']]) {
      // Frames after the first: max <= 100 ms, p95 <= 50 ms; a pan's p95 also <= 1.5x the bare map's and <= 33 ms.
      const pan = key.startsWith('pan');
      const ok = r[key].max <= 100 && r[key].p95 <= (pan ? Math.min(1.5 * base[key].p95, 33) : 50);
      summary.add(`${mode} ${r.case}: ${label} p95 (max ${f(r[key].max)})`, r[key].p95, base[key].p95,
        { budget: pan ? '<= 1.5x, <= 33 ms' : '<= 50 ms, max <= 100', ok });
    }
  }
}
if (values.json) writeFileSync(values.json, JSON.stringify({ load: load(), spec: SPEC, results }, null, 1));
console.log('\n' + markdownTable(results));
summary.print();
