// Real-window benchmarks: the host's own window (kelvarin-automation) under Xvfb. Run under
// scripts/with-xvfb.sh; KELVARIN_BUILD_DIR names the build (default build/).
//   start-up   exec to the first map painted on screen, against exec to the first paint of a one-colour
//              page in a bare GTK + WebKitGTK window of our own (kelvarin-webkit-runner), alternating runs
//   big image  openMap of a 20 MB map image to painted, against the same kind of image from the loopback
//              media endpoint and from the qzasset scheme, in the real page (driven by WebKitWebDriver)
//   pan        one pan frame with 3000 pins in WebKitGTK, real page, real window
//   tiles      big maps from the host's pyramids (bench/window/tiles.mjs)
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { BUILD_DIR, PROGRAM, launchHost, startDriver, testEnv } from '../../tests/e2e/lib/program.mjs';
import { bigImageCase, panCase, panStart, setCulling, waitForMap } from '../page/in_page.mjs';
import { startServer } from '../page/server.mjs';
import { tiledCases } from './tiles.mjs';
import { pageRunner } from './page_runner.mjs';
import { Summary } from '../page/summary.mjs';
import { BIG_MAPS, PAN_MAP, STARTUP_COLOUR, benchWorld, startupWorld } from '../page/world.mjs';

const { values } = parseArgs({ options: { only: { type: 'string' }, rounds: { type: 'string' }, against: { type: 'string' } } });
const only = new Set((values.only ?? 'startup,big,pan,tiles').split(','));
const ROUNDS = Number(values.rounds ?? 9);
const PROBE = join(BUILD_DIR, 'bench/kelvarin-paint-probe');
const RUNNER = join(BUILD_DIR, 'bench/kelvarin-webkit-runner');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const hex = (rgb) => rgb.map((c) => c.toString(16).padStart(2, '0')).join('');
const PAGE_BG = '101826'; // the sidebar: the page itself has painted
const summary = new Summary('real window, WebKitGTK');
// One web cache for this run, empty at its start: the qzasset answers may be cached for a year, and a
// cache left by an earlier run would turn the image loads into disk-cache hits.
const CACHE_HOME = mkdtempSync(join(tmpdir(), 'kelvarin-bench-cache-'));
const ENV = testEnv({ XDG_CACHE_HOME: CACHE_HOME });

// The times at which each colour first showed, per colour. (Asynchronous: the bench server must keep
// answering while the probe runs.)
async function probe(colours, program, args) {
  let out = '';
  try {
    ({ stdout: out } = await promisify(execFile)(PROBE, [colours.join(','), '30000', '--', program, ...args], { env: ENV }));
  } catch (e) {
    out = e.stdout ?? '';
  }
  const seen = {};
  for (const m of out.matchAll(/painted_ms (\w+) ([\d.]+)/g)) seen[m[1]] = Number(m[2]);
  return seen;
}

// Runs alternate within each round and the ratio is taken per round, since the machine's load drifts.
async function startUp() {
  const world = startupWorld();
  const colour = hex(STARTUP_COLOUR);
  // The same page and world in the bare window, served over http (standalone mode): what the page costs
  // without the host's start-up.
  const server = await startServer();
  server.setWorld(world);
  const ratios = [], pageRatios = [], bareRatios = [], map = [], blank = [];
  // --against PROGRAM[,PROGRAM...]: other builds of the host (say, before a change) started in the same rounds.
  const against = values.against ? values.against.split(',') : [];
  const againstRatios = against.map(() => []), againstMap = against.map(() => []);
  // Light frames before the page: GTK's theme colour and the web view's default white. The window is painted in
  // the page's colour from its first frame, so neither should show.
  const LIGHT = ['f6f5f4', 'ffffff'];
  let lightRuns = 0;
  for (let k = 0; k < ROUNDS; k++) {
    const dataDir = mkdtempSync(join(tmpdir(), 'kelvarin-bench-data-'));
    for (const pack of ['pack30', 'pack60']) symlinkSync(join(world, pack), join(dataDir, pack));
    // Each round starts one later in the list: a program started right after another pays for what that one
    // left running as it ended.
    const starts = [
      () => probe([colour, PAGE_BG, ...LIGHT], PROGRAM, ['--data-dir', dataDir]),
      () => probe([colour], RUNNER, ['--blank', '#' + colour]),
      () => probe([colour], RUNNER, [server.url + 'index.html']),
      ...against.map((program) => () => probe([colour], program, ['--data-dir', dataDir])),
    ];
    const seen = [];
    for (let j = 0; j < starts.length; j++) {
      const i = (j + k) % starts.length;
      seen[i] = await starts[i]();
    }
    const [host, bare, served, ...others] = seen;
    if (LIGHT.some((c) => host[c] !== undefined && host[c] < (host[colour] ?? Infinity))) lightRuns++;
    rmSync(dataDir, { recursive: true, force: true });
    console.log(`round ${k + 1}: host: page ${host[PAGE_BG] ?? '-'} ms, map ${host[colour] ?? '-'} ms; ` +
      `bare window: one colour ${bare[colour] ?? '-'} ms, our page over http ${served[colour] ?? '-'} ms` +
      others.map((o, i) => `; against ${i + 1}: map ${o[colour] ?? '-'} ms`).join(''));
    if (k < 2 || !host[colour] || !bare[colour]) continue; // the first rounds warm the caches
    others.forEach((o, i) => {
      if (!o[colour]) return;
      againstMap[i].push(o[colour]);
      againstRatios[i].push(o[colour] / bare[colour]);
    });
    map.push(host[colour]);
    blank.push(bare[colour]);
    ratios.push(host[colour] / bare[colour]);
    if (host[PAGE_BG]) pageRatios.push(host[PAGE_BG] / bare[colour]);
    if (served[colour]) bareRatios.push(served[colour] / bare[colour]);
  }
  await server.close();
  const r = median(ratios);
  summary.add('start-up: exec to first map painted (vs bare window)', median(map), median(blank),
    { ratio: r, budget: '<= 1.50x', ok: r <= 1.5 });
  summary.info('  diag: exec to the page painted, before its map', median(map) * (median(pageRatios) / r), median(blank));
  summary.info('  diag: the same page and map in the bare window, over http', median(blank) * median(bareRatios), median(blank));
  against.forEach((program, i) => {
    if (!againstRatios[i].length) return;
    summary.info(`  diag: --against ${i + 1}, exec to first map painted`, median(againstMap[i]), median(blank),
      `per-round median ${median(againstRatios[i]).toFixed(2)}x: ${program}`);
  });
  console.log(`start-up: a light frame (#${LIGHT.join(', #')}) before the map in ${lightRuns} of ${ROUNDS} runs`);
}

async function inWindow() {
  const world = benchWorld();
  const bucket = JSON.parse(readFileSync(join(world, 'pack30/data/b_5.enc'), 'utf8'));
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvarin-bench-data-'));
  for (const pack of ['pack30', 'pack60']) symlinkSync(join(world, pack), join(dataDir, pack));
  const wd = await startDriver({ env: ENV });
  const h = await launchHost(wd.url, dataDir);
  const run = pageRunner(h);
  try {
    await h.driver.manage().setTimeouts({ script: 300000 });
    await h.js(readFileSync(new URL('../page/static/frames.js', import.meta.url), 'utf8'));
    const shown = await run(waitForMap, PAN_MAP);
    const isolated = await h.js(() => self.crossOriginIsolated);
    console.log(`pan map: ${shown.w} x ${shown.h}, ${shown.pins} pins; timers ${isolated ? 'fine' : 'rounded to 1 ms: means are shown'}`);
    if (only.has('pan')) {
      const settle = async (scale) => {
        await run(panStart, { scale });
        await h.until(() => h.js(() => typeof pinMakeRaf === 'undefined' || !pinMakeRaf), 'the pins in view made', 180000);
      };
      for (const scale of [0.25, 1]) {
        await settle(scale);
        const r = await run(panCase, { scale, frames: 100, blocks: 3 });
        console.log(`pan at ${scale}: ours median ${r.ours.toFixed(2)} mean ${r.oursMean.toFixed(2)} ms (p95 ${r.oursP95.toFixed(1)}), ` +
          `drawImage alone median ${r.drawImage.toFixed(2)} mean ${r.drawImageMean.toFixed(2)} ms; ${r.rendered} of ${r.pins} pins rendered`);
        summary.add(`pan frame at scale ${scale}, ${r.pins} pins (means)`, r.oursMean, r.drawImageMean,
          { budget: '<= 1.30x', ok: r.oursMean / r.drawImageMean <= 1.3 });
      }
      // What culling the pins to the tiles in view saves: every pin rendered, as before it.
      await run(setCulling, false);
      for (const scale of [0.25, 1]) {
        const r = await run(panCase, { scale, frames: 100, blocks: 3 });
        summary.add(`  diag: pan at ${scale}, every pin rendered (no culling)`, r.oursMean, r.drawImageMean,
          { budget: '<= 1.30x', ok: r.oursMean / r.drawImageMean <= 1.3 });
      }
      await run(setCulling, true);
      // Pins with no transform of their own, as in the Chromium run (culling still on).
      await h.js(() => {
        const style = document.createElement('style');
        style.textContent = '.pin { transform: none !important; } .pin > * { zoom: var(--pin-s); }';
        document.head.appendChild(style);
      });
      for (const scale of [0.25, 1]) {
        const r = await run(panCase, { scale, frames: 100, blocks: 3 });
        summary.add(`  diag: pan at ${scale}, pins without a transform of their own`, r.oursMean, r.drawImageMean,
          { budget: '<= 1.30x', ok: r.oursMean / r.drawImageMean <= 1.3 });
      }
    }
    if (only.has('big')) {
      const trials = [];
      for (let i = 0; i + 2 < BIG_MAPS.length; i += 3) trials.push([bucket[BIG_MAPS[i]], bucket[BIG_MAPS[i + 1]], bucket[BIG_MAPS[i + 2]]]);
      const r = await run(bigImageCase, { trials });
      console.log('20 MB image (ms):', Object.fromEntries(Object.entries(r).map(([k, v]) => [k, +v.toFixed(1)])));
      summary.info('20 MB image: openMap to painted (vs media endpoint)', r.openMap, r.endpoint);
      summary.info('  the same image alone: qzasset (vs media endpoint)', r.scheme, r.endpoint);
      summary.info('  load event only: qzasset (vs media endpoint)', r.schemeLoad, r.endpointLoad);
    }
  } finally {
    await h.quit();
    await wd.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

try {
  if (only.has('startup')) await startUp();
  if (only.has('big') || only.has('pan')) await inWindow();
  if (only.has('tiles')) await tiledCases({ summary, env: ENV });
} finally {
  rmSync(CACHE_HOME, { recursive: true, force: true });
}
summary.print();
