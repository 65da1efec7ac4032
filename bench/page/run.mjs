// Page benchmarks in headless Chromium. Usage:
//   node bench/page/run.mjs [--world DIR] [--only boot,list,pan,leaflet,open]
// DIR holds pack30/ and pack60/ of a world of 30 000 maps (kelvarin-pack demo DIR --maps 30000); without
// it, a stand-in index world of 30 000 maps is generated. Every figure is a median; every ratio is
// against a baseline measured in the same run.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { launch, openPage } from './chromium.mjs';
import { leafletCase, listCase, openCase, panCase, parseCase, setCulling, waitForMap } from './in_page.mjs';
import { startServer } from './server.mjs';
import { Summary } from './summary.mjs';
import { OPEN_MAPS, PAN_MAP, benchWorld, indexWorld } from './world.mjs';

const { values } = parseArgs({ options: { world: { type: 'string' }, only: { type: 'string' } } });
const only = new Set((values.only ?? 'boot,list,pan,leaflet,open').split(','));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function mapCount(dir) {
  const ids = new Set();
  for (const pack of ['pack30', 'pack60']) {
    const doc = JSON.parse(readFileSync(join(dir, pack, 'data/index.enc'), 'utf8'));
    for (const e of doc.index ?? []) ids.add(e.id);
  }
  return ids.size;
}

async function until(session, fn, what, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await session.run(fn);
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(20);
  }
}

const server = await startServer();
const browser = await launch(server);
const summary = new Summary('page, Chromium headless');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  if (only.has('boot') || only.has('list')) {
    const world = values.world ?? indexWorld(30000);
    const expectedMaps = mapCount(world);
    server.setWorld(world);
    console.log(`boot and list: ${expectedMaps} maps from ${world}`);
    const boots = [], parses = [];
    let last = null;
    for (let k = 0; k < 5; k++) {
      await last?.close();
      last = await openPage(browser, server, { expectedMaps });
      const boot = await until(last, () => window.__boot.painted && window.__boot, 'the full list');
      boots.push(boot.painted - boot.t0);
      parses.push(await last.run(parseCase, { repeats: 5 }));
    }
    await last.close();
    // One more load with the boot steps wrapped, to show where boot's time goes.
    last = await openPage(browser, server, { expectedMaps, profile: true });
    const profiled = await until(last, () => window.__boot.painted && window.__boot, 'the full list');
    console.log('boot steps (profiling load, ms):', Object.fromEntries(
      Object.entries(profiled.profile).map(([k, v]) => [k, +v.toFixed(2)])));
    const b = median(boots), p = median(parses);
    console.log(`boot to the painted list: ${b.toFixed(1)} ms; JSON.parse of both index documents: ${p.toFixed(1)} ms`);
    if (only.has('boot')) {
      summary.add(`boot to the first rendered list, ${expectedMaps} maps`, b, p, { budget: '<= 1.50x', ok: b / p <= 1.5 });
    }
    if (only.has('list')) {
      const rows = await last.run(listCase, { repeats: 15 });
      console.table(rows.map((r) => ({ query: r.q, renderList: +r.renderList.toFixed(2), 'with layout': +r.withLayout.toFixed(2),
        'plain filter': +r.filter.toFixed(2), ratio: +(r.renderList / r.filter).toFixed(2) })));
      const worst = rows.reduce((a, r) => (r.renderList / r.filter > a.renderList / a.filter ? r : a));
      const typical = median(rows.map((r) => r.renderList / r.filter));
      const slowest = Math.max(...rows.map((r) => r.withLayout));
      summary.add('renderList per keystroke (median over queries)', median(rows.map((r) => r.renderList)),
        median(rows.map((r) => r.filter)), { ratio: typical, budget: '<= 3.00x, < 8 ms', ok: typical <= 3 && slowest < 8 });
      summary.add(`renderList, worst query "${worst.q}"`, worst.renderList, worst.filter,
        { budget: '<= 3.00x', ok: worst.renderList / worst.filter <= 3 });
      summary.info('renderList with style and layout, slowest query', slowest, null);
    }
    await last?.close();
  }

  if (only.has('pan') || only.has('leaflet') || only.has('open')) {
    const world = benchWorld();
    server.setWorld(world);
    const bucket = JSON.parse(readFileSync(join(world, 'pack30/data/b_5.enc'), 'utf8'));
    const s = await openPage(browser, server, { hash: String(PAN_MAP), expectedMaps: -1 });
    const shown = await s.run(waitForMap, PAN_MAP);
    console.log(`pan map: ${shown.w} x ${shown.h}, ${shown.pins} pins`);
    const ours = {};
    for (const scale of [0.25, 1]) {
      if (only.has('pan') || only.has('leaflet')) {
        ours[scale] = await s.run(panCase, { scale, frames: 60, blocks: 3 });
        const r = ours[scale];
        console.log(`pan at ${scale}: ours ${r.ours.toFixed(2)} ms (p95 ${r.oursP95.toFixed(2)}), drawImage alone ${r.drawImage.toFixed(2)} ms; ` +
          `${r.rendered} of ${r.pins} pins rendered`);
        if (only.has('pan')) {
          summary.add(`pan frame at scale ${scale}, ${r.pins} pins`, r.ours, r.drawImage,
            { budget: '<= 1.30x', ok: r.ours / r.drawImage <= 1.3 });
        }
      }
    }
    if (only.has('open')) {
      const pairs = [];
      for (let i = 0; i + 1 < OPEN_MAPS.length; i += 2) pairs.push([bucket[OPEN_MAPS[i]], bucket[OPEN_MAPS[i + 1]]]);
      const r = await s.run(openCase, { pairs });
      console.log('openMap, where the time goes (ms):', r.parts);
      summary.add(`openMap (cached bucket) to painted, 4096 x 3072 image`, r.openMap, r.imageAlone,
        { budget: '<= 1.30x', ok: r.openMap / r.imageAlone <= 1.3 });
    }
    if (only.has('pan')) {
      // What culling the pins to the tiles in view saves: every pin rendered, as before it.
      await s.run(setCulling, false);
      for (const scale of [0.25, 1]) {
        const r = await s.run(panCase, { scale, frames: 60, blocks: 3 });
        summary.add(`  diag: pan at ${scale}, every pin rendered (no culling)`, r.ours, r.drawImage,
          { budget: '<= 1.30x', ok: r.ours / r.drawImage <= 1.3 });
      }
      await s.run(setCulling, true);
      // A further variant, culling on: pins that carry no transform of their own (CSS zoom counter-scales
      // them). Their anchoring is off in this variant, which does not change what a frame costs.
      await s.page.addStyleTag({ content: '.pin { transform: none !important; } .pin > * { zoom: var(--pin-s); }' });
      for (const scale of [0.25, 1]) {
        const r = await s.run(panCase, { scale, frames: 60, blocks: 3 });
        summary.add(`  diag: pan at ${scale}, pins without a transform of their own`, r.ours, r.drawImage,
          { budget: '<= 1.30x', ok: r.ours / r.drawImage <= 1.3 });
      }
    }
    await s.close();

    if (only.has('leaflet')) {
      for (const scale of [0.25, 1]) {
        const l = await openPage(browser, server, { path: 'bench/leaflet.html' });
        const r = await l.run(leafletCase, {
          record: bucket[PAN_MAP], url: `/pack30/map/${PAN_MAP}.png`, w: 8192, h: 8192, scale, frames: 60, blocks: 3,
        });
        await l.close();
        console.log(`Leaflet pan at ${scale}: ${r.leaflet.toFixed(2)} ms with ${r.pins} markers`);
        const o = ours[scale]?.ours;
        if (o !== undefined) {
          summary.add(`pan frame at scale ${scale}: ours against Leaflet`, o, r.leaflet,
            { budget: '<= 0.50x', ok: o / r.leaflet <= 0.5 });
        } else {
          summary.info(`Leaflet pan frame at scale ${scale}`, r.leaflet, null);
        }
      }
    }
  }
} finally {
  await browser.close();
  await server.close();
}
summary.print();
