// The tiled-map cases in the real window (kelvarin-automation under WebKitWebDriver), each against a
// baseline of the same run: the 8064 x 6140 island opened from its cached pyramid and on its first open
// against the single image, web process memory after panning it at 100 %, pan frames against drawImage of
// the single image, a generated 20000 x 16000 map, and the 50 000-NPC record's NPC tab and layer. Dense maps'
// frames after the first are frames.mjs's cases.
import { readFileSync, readdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchHost, startDriver } from '../../tests/e2e/lib/program.mjs';
import * as page from './in_window.mjs';
import { pageRunner } from './page_runner.mjs';
import { HUGE, HUGE_SIZE, ISLAND, ISLANDS, NPC_COUNT, NPC_MAP, tiledWorld } from './tiled-world.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const imgOf = (id) => `pack30/map/island-${id}.png`;
// KELVARIN_TILE_CASES=open,pan,huge,npc,memory picks some of the cases (default: all).
const CASES = new Set((process.env.KELVARIN_TILE_CASES ?? 'open,pan,huge,npc,memory').split(','));
const want = (c) => CASES.has(c);

// Resident memory of the web processes under the host (its descendants named WebKitWebProcess), in MiB.
function webProcessMiB(rootPid) {
  const procs = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      return { pid: Number(pid), comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(stat.slice(close + 2).split(' ')[1]) };
    } catch {
      return null;
    }
  }).filter(Boolean);
  const mine = new Set([rootPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of procs) if (!mine.has(p.pid) && mine.has(p.ppid)) mine.add(p.pid), (grew = true);
  }
  let kb = 0;
  for (const p of procs) {
    if (!mine.has(p.pid) || !p.comm.startsWith('WebKitWebProces')) continue;
    const m = readFileSync(`/proc/${p.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
    if (m) kb += Number(m[1]);
  }
  return kb / 1024;
}

// One case; a failure is reported and the others still run.
async function attempt(summary, label, fn) {
  try {
    await fn();
  } catch (e) {
    console.error(`${label}: ${e && e.stack ? e.stack : e}`);
    summary.info(`${label}: failed (${String(e && e.message).slice(0, 60)})`, NaN, NaN);
  }
}

// Polls the host until none of the paths' pyramids is still building.
async function pyramidsReady(run, paths, timeout) {
  const end = Date.now() + timeout;
  for (;;) {
    const answers = await run(page.pyramidStates, { paths });
    if (answers.every((a) => a.state !== 'building')) return answers;
    if (Date.now() > end) throw new Error('pyramids still building: ' + JSON.stringify(answers.map((a) => a.progress)));
    await new Promise((r) => setTimeout(r, 500));
  }
}

async function session(wd, dataDir) {
  const h = await launchHost(wd.url, dataDir);
  await h.driver.manage().setTimeouts({ script: 600000 });
  await h.js(readFileSync(new URL('../page/static/frames.js', import.meta.url), 'utf8'));
  const run = pageRunner(h);
  await h.until(() => h.js(() => !!curMap && curMap.id === 1000 && !!mapImg && mapImg.complete), 'the start map', 60000);
  return { h, run };
}

export async function tiledCases({ summary, env }) {
  const world = await tiledWorld();
  const dataDir = mkdtempSync(join(tmpdir(), 'kelvarin-bench-tiled-data-'));
  for (const pack of ['pack30', 'pack60']) symlinkSync(join(world, pack), join(dataDir, pack));
  const wd = await startDriver({ env });
  const [w, hgt] = ISLAND;
  try {
    let { h, run } = await session(wd, dataDir);
    try {
      if (want('open')) await attempt(summary, 'island opens', async () => {
      // First opens, nothing cached: islands 1100-1102 may use pyramids (the host starts building them on
      // the ask), 1104-1106 are shown as single images; alternating, baseline first.
      const first = [], firstBase = [];
      for (let k = 0; k < 3; k++) {
        firstBase.push((await run(page.openTimed, { id: ISLANDS[4 + k], pyramids: false })).ms);
        const r = await run(page.openTimed, { id: ISLANDS[k], pyramids: true });
        first.push(r.ms);
        console.log(`first open ${k + 1}: pyramids ${r.ms.toFixed(0)} ms (${r.tiled ? 'tiled' : 'single image'}), single image ${firstBase[k].toFixed(0)} ms`);
      }
      summary.add(`${w} x ${hgt} map, first open, nothing cached: openMap to first frame (vs single image)`, median(first), median(firstBase),
        { budget: '<= 1.00x', ok: median(first) / median(firstBase) <= 1.0 });
      const t0 = Date.now();
      await pyramidsReady(run, ISLANDS.slice(0, 3).map(imgOf), 300000);
      summary.info(`  the three pyramids built meanwhile, ready ${((Date.now() - t0) / 1000).toFixed(1)} s after the last open`, Date.now() - t0, 1);

      // Cached: the pyramids on disk, against later opens of single images opened once before.
      const cached = [], cachedBase = [], unseenBase = [];
      for (let k = 0; k < 3; k++) {
        await run(page.openTimed, { id: 1000, pyramids: true });
        unseenBase.push((await run(page.openTimed, { id: ISLANDS[8 + k], pyramids: false })).ms);
        await run(page.openTimed, { id: 1000, pyramids: true });
        cachedBase.push((await run(page.openTimed, { id: ISLANDS[4 + k], pyramids: false })).ms);
        await run(page.openTimed, { id: 1000, pyramids: true });
        const r = await run(page.openTimed, { id: ISLANDS[k], pyramids: true });
        cached.push(r.ms);
        console.log(`cached open ${k + 1}: ${r.tiled ? 'tiled' : 'single image (!)'} ${r.ms.toFixed(0)} ms, single image ${cachedBase[k].toFixed(0)} ms (opened before), ${unseenBase[k].toFixed(0)} ms (not)`);
      }
      summary.add(`${w} x ${hgt} map, pyramid cached: openMap to first frame (vs single image)`, median(cached), median(cachedBase),
        { budget: '<= 0.15x', ok: median(cached) / median(cachedBase) <= 0.15 });
      summary.add('  the same against a single image not opened before (file in the page cache)', median(cached), median(unseenBase),
        { budget: '<= 0.15x', ok: median(cached) / median(unseenBase) <= 0.15 });

      });
      if (want('pan')) await attempt(summary, 'island pan frames', async () => {
      // Pan frames: the tiled map against drawImage of the single image's decoded copy.
      await run(page.openTimed, { id: ISLANDS[4], pyramids: false });
      await run(page.keepSingleBitmap);
      await run(page.openTimed, { id: ISLANDS[0], pyramids: true });
      for (const scale of [1, 0.25]) {
        const r = await run(page.tiledPanCase, { scale, frames: 100, blocks: 3 });
        console.log(`tiled pan at ${scale}: ${r.ours.toFixed(2)} ms, drawImage ${r.drawImage.toFixed(2)} ms (level ${r.level}, ${r.cached} tiles cached)`);
        summary.add(`pan frame at scale ${scale}, tiled island (vs drawImage of the single image, means)`, r.ours, r.drawImage,
          { budget: '<= 1.30x', ok: r.ours / r.drawImage <= 1.3 });
      }
      await h.js(() => {
        window.__single.close();
        window.__single = null;
      });

      });
      // A 20000 x 16000 map: built, opened and panned from tiles.
      if (want('huge')) await attempt(summary, 'generated 20000 x 16000 map', async () => {
      const b0 = Date.now();
      const hugeOpen = await run(page.openTimed, { id: HUGE, pyramids: true });
      console.log(`${HUGE_SIZE.join(' x ')}: first open ${hugeOpen.ms.toFixed(0)} ms (${hugeOpen.tiled ? 'tiled' : 'single'}; waits for its coarsest level)`);
      await pyramidsReady(run, ['pack30/map/huge.png'], 900000);
      const buildS = (Date.now() - b0) / 1000;
      await run(page.openTimed, { id: 1000, pyramids: true });
      const hugeCached = await run(page.openTimed, { id: HUGE, pyramids: true });
      const hugePan = await run(page.panFrames, { scale: 1, frames: 100, x: -9000, y: -7000 });
      summary.info(`${HUGE_SIZE.join(' x ')} map: first open to first frame (tiled: ${hugeOpen.tiled})`, hugeOpen.ms, 1);
      summary.info(`  pyramid built in ${buildS.toFixed(1)} s; cached open to first frame`, hugeCached.ms, 1);
      summary.info('  pan frame at scale 1 (mean)', hugePan, 1);
      });

      if (want('npc')) await attempt(summary, '50 000-NPC record', async () => {
      // The 50 000-NPC record: NPC tab and NPC layer, then panning over the layer at 100 %.
      await h.js(() => { layers.warps = true; });
      await run(page.openTimed, { id: NPC_MAP, pyramids: true });
      const bareNpc = await run(page.panFrames, { scale: 1, frames: 60, x: -3000, y: -3500 });
      const tab = await run(page.clickTimed, { selector: '.dr-tab[data-t="npcs"]' });
      const layer = await run(page.clickTimed, { selector: '.tog[data-k="npcs"]' });
      const made = await h.js(() => document.querySelectorAll('#pins > .pin-npc').length);
      summary.add(`${NPC_COUNT} NPCs: NPC tab opened to painted`, tab.painted, 200, { budget: '<= 200 ms', ok: tab.painted <= 200 });
      summary.add(`${NPC_COUNT} NPCs: NPC layer opened to painted (${made} pins made)`, layer.painted, 200, { budget: '<= 200 ms', ok: layer.painted <= 200 });
      console.log(`NPC tab: handler ${tab.handler.toFixed(1)} ms, painted ${tab.painted.toFixed(1)} ms; layer: handler ${layer.handler.toFixed(1)} ms, painted ${layer.painted.toFixed(1)} ms, ${made} pins made`);
      await h.until(() => h.js(() => !pinMakeRaf), 'the pins in view made', 60000);
      const npcPan = await run(page.panFrames, { scale: 1, frames: 60, x: -3000, y: -3500 });
      summary.add(`${NPC_COUNT} NPCs: pan frame at scale 1 over the layer (vs the map without it, means)`, npcPan, bareNpc,
        { budget: '<= 1.30x', ok: npcPan / bareNpc <= 1.3 });
      });
    } finally {
      await h.quit();
    }

    if (want('memory')) await attempt(summary, 'island memory', async () => {
    // Memory: a fresh window each, the island opened and panned across at 100 %, tiled then single.
    const memory = {};
    for (const pyramids of [true, false]) {
      ({ h, run } = await session(wd, dataDir));
      try {
        await run(page.openTimed, { id: ISLANDS[0], pyramids });
        const r = await run(page.panAcross, { steps: 8 });
        await new Promise((res) => setTimeout(res, 1000));
        memory[pyramids] = webProcessMiB(h.pid());
        console.log(`memory, ${r.tiled ? 'tiled' : 'single image'}: web process ${memory[pyramids].toFixed(0)} MiB (tiles decoded ${(r.cachedBytes / 1048576).toFixed(0)} MiB)`);
      } finally {
        await h.quit();
      }
    }
    summary.add(`${w} x ${hgt} map: web process memory after opening and panning at 100 % (vs single image, MiB)`, memory.true, memory.false,
      { budget: '<= 0.40x', ok: memory.true / memory.false <= 0.4 });
    });
  } finally {
    await wd.stop();
    rmSync(dataDir, { recursive: true, force: true });
  }
}
