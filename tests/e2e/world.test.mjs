// The world index in the real window, on the demo world: the progress of its build, a search whose result opens
// its map focused on the place, and a route across both packs walked with "下一步" to its end, by real
// (WebDriver) clicks and keys. Pictures of the three views are kept as build artifacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { ARTIFACTS, hostSuite } from './lib/host.mjs';

const suite = hostSuite();

async function screenshot(h, name) {
  await h.frames();
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, name);
  writeFileSync(file, Buffer.from(await h.driver.takeScreenshot(), 'base64'));
  console.log(`screenshot: ${file}`);
}

const worldState = (h) => h.js(() => (typeof worldState !== 'undefined' && worldState ? worldState : null));

// Typed into the search box as keys; waits until the world view shows the host's answer for it.
async function search(h, q) {
  const box = await h.driver.findElement(By.id('search'));
  await box.clear();
  await box.sendKeys(q);
  await h.until(
    () => h.js((q) => worldQ === q && worldAnswer !== null && !worldAnswer.error, q),
    async () => `results for ${q}; seen ${JSON.stringify(await h.js(() => [worldQ, worldAnswer]))}`,
  );
}

// The view's centre and where game tile (x, y) of the current map lies, in window pixels.
const focusAt = (h, x, y) =>
  h.js(
    (x, y) => {
      const vp = document.getElementById('viewport');
      const b = vp.getBoundingClientRect();
      const p = gameToImgPx(x, y, curMap);
      return {
        at: [b.left + panX + p[0] * scale, b.top + panY + p[1] * scale],
        centre: [b.left + vp.clientWidth / 2, b.top + vp.clientHeight / 2],
        marker: [...document.querySelectorAll('#pins .pin.highlight .pin-lbl')].map((e) => e.textContent),
      };
    },
    x,
    y,
  );

const routeView = (h) =>
  h.js(() => ({
    note: document.querySelector('#route-panel .rt-note')?.textContent,
    current: [...document.querySelectorAll('#route-panel .rt-step')].findIndex((li) => li.classList.contains('current')),
    steps: route && route.steps ? route.steps : null,
    marked: [...document.querySelectorAll('#pins .pin.route-next .pin-lbl')].map((e) => e.textContent),
  }));

test('the demo world: the index builds in view, an NPC is found and focused, a route across both packs is walked', async () => {
  const h = await suite.open({ demo: true });
  await h.waitForMap(1000, 30000);

  // The first status call starts the build and answers while it runs: the bar shows at least until the next poll.
  const seenBuilding = await h.until(
    () => h.js(() => (typeof worldState !== 'undefined' && worldState ? worldState : null)),
    'the first world_status answer',
  );
  if (seenBuilding.state === 'building' && (await h.js(() => !document.getElementById('world-progress').hidden))) {
    await h.driver.findElement(By.css('#list-tabs .sb-tab[data-v="world"]')).click();
    await screenshot(h, 'world-progress.png');
    assert.match(await h.js(() => document.querySelector('#world-progress .wp-text').textContent), /^正在建立全图索引 /);
  }
  const ready = await h.until(
    async () => {
      const st = await worldState(h);
      return st && st.state !== 'building' && st;
    },
    async () => `the index to be built; seen ${JSON.stringify(await worldState(h))}`,
    60000,
  );
  assert.equal(ready.state, 'ready', JSON.stringify(ready));
  assert.ok(ready.total > 1 && ready.done === ready.total, JSON.stringify(ready));
  assert.equal(await h.js(() => document.getElementById('world-progress').hidden), true);

  // An NPC of the demo world: its result on 银月城 opens that map, centred on the NPC with the focus marker.
  await h.driver.findElement(By.css('#list-tabs .sb-tab[data-v="world"]')).click();
  await search(h, '铁匠·赫拉');
  const rows = await h.js(() =>
    [...document.querySelectorAll('#world-list .wr-group[data-kind="npc"] .wr-row')].map((r) => ({
      name: r.querySelector('.wr-name').textContent,
      sub: r.querySelector('.wr-sub').textContent,
      i: Number(r.getAttribute('data-i')),
    })),
  );
  const hit = rows.find((r) => r.name === '铁匠·赫拉');
  assert.ok(hit, JSON.stringify(rows));
  const result = await h.js((i) => worldShown[i], hit.i);
  assert.match(hit.sub, new RegExp(`📍 ${result.map.name} \\(${result.at.x},${result.at.y}\\)`));
  // Three kinds at once, for the picture.
  await search(h, '迷');
  assert.ok((await h.js(() => document.querySelectorAll('#world-list .wr-group').length)) >= 2);
  await screenshot(h, 'world-search.png');
  await search(h, '铁匠·赫拉');
  await h.driver.findElement(By.css(`#world-list .wr-row[data-i="${hit.i}"] .wr-info`)).click();
  await h.waitForMap(result.map.id);
  const f = await focusAt(h, result.at.x, result.at.y);
  assert.ok(Math.abs(f.at[0] - f.centre[0]) <= 1 && Math.abs(f.at[1] - f.centre[1]) <= 1, JSON.stringify(f));
  assert.deepEqual(f.marker, [`📍 (${result.at.x}, ${result.at.y})`]);
  assert.deepEqual(await h.js(() => historyStack), [1000]);

  // A map of the other pack, from the result's own "带我去".
  await search(h, '星穹港·观星台');
  const target = await h.js(() => worldShown.find((r) => r.kind === 'map'));
  assert.equal(target.map.pack, '60');
  const goIndex = await h.js((id) => worldShown.findIndex((r) => r.kind === 'map' && r.map.id === id), target.map.id);
  const go = await h.driver.findElement(By.css(`#world-list .wr-row[data-i="${goIndex}"] .route-go`));
  await h.driver.actions().move({ origin: go }).click().perform();
  const first = await h.until(
    async () => {
      const v = await routeView(h);
      return v.steps && v.steps.length ? v : null;
    },
    async () => `a route; seen ${JSON.stringify(await routeView(h))}`,
  );
  const steps = first.steps;
  assert.equal(steps[0].map.id, result.map.id);
  assert.equal(steps.at(-1).to.id, target.map.id);
  assert.ok(steps.some((s) => s.map.pack === '30') && steps.some((s) => s.to.pack === '60'), JSON.stringify(steps));
  assert.equal(first.note, `共 ${steps.length} 步`);
  assert.equal(first.current, 0);
  // The next gate is pointed at through its step, so the picture shows it with its mark.
  await h.driver.findElement(By.css('#route-panel .rt-step.current')).click();
  await h.until(() => h.js(() => !document.querySelector('#pins .pin.highlight')), 'the focus marker to fade', 5000);
  await screenshot(h, 'world-route.png');

  for (const [k, s] of steps.entries()) {
    const v = await routeView(h);
    assert.equal(v.current, k, `step ${k}: ${JSON.stringify(v)}`);
    if (s.via === 'gate') assert.deepEqual(v.marked, [`🚪 ${s.gate.name} (${s.gate.x},${s.gate.y})`], `step ${k}`);
    await h.driver.findElement(By.css('#route-panel .rt-next')).click();
    await h.waitForMap(s.to.id);
    if (s.via === 'gate') assert.deepEqual((await focusAt(h, s.tx, s.ty)).marker, [`📍 (${s.tx}, ${s.ty})`]);
  }
  const end = await routeView(h);
  assert.equal(end.note, '已到达');
  assert.equal(await h.js(() => document.querySelector('#route-panel .rt-next')), null);
  assert.deepEqual(await h.js(() => historyStack.slice(1)), steps.map((s) => s.map.id));
  assert.ok(h.trace().some((l) => l.startsWith('bridge world_route')), h.trace().join('\n'));

  // The demo world builds too fast for a poll to see it half-way: the bar as it stands in a longer build, drawn
  // by the page's own code from counts set here, for the picture.
  await search(h, '迷');
  await h.js(() => {
    worldState = { state: 'building', done: 37, total: 150, skipped: 0 };
    renderWorldProgress();
    worldAnswer = Object.assign({}, worldAnswer, { partial: true });
    renderWorldList();
  });
  assert.equal(await h.js(() => document.querySelector('#world-progress .wp-text').textContent), '正在建立全图索引 37/150');
  await screenshot(h, 'world-progress-count.png');
  assert.equal(await h.quit(), 0);
});

test('hostile names from the real index reach the screen as text, in results and in the route', async () => {
  const EVIL_NPC = '<img src=x id=evil-npc>"&amp;';
  const EVIL_MAP = '<b id=evil-map>港</b>';
  const world = buildWorld({
    maps: [
      { id: 1000, n: '王城', npcs: [{ n: EVIL_NPC, x: 6, y: 9 }], warps: [{ x: 10, y: 10, name: EVIL_MAP, to: 50000, tx: 3, ty: 4, has: 1 }] },
      { id: 50000, n: EVIL_MAP, pk: '60' },
    ],
  });
  const h = await suite.open({ world });
  await h.waitForMap(1000);
  await h.until(async () => (await worldState(h))?.state === 'ready', async () => `the index; seen ${JSON.stringify(await worldState(h))}`, 30000);
  await h.driver.findElement(By.css('#list-tabs .sb-tab[data-v="world"]')).click();
  await search(h, '<');
  assert.deepEqual(await h.js(() => [...document.querySelectorAll('#world-list .wr-name')].map((e) => e.textContent)), [EVIL_MAP, EVIL_NPC]);
  await h.js(() => startRoute(50000));
  await h.until(() => h.js(() => route && !route.pending), 'the route');
  assert.deepEqual(await h.js(() => [...document.querySelectorAll('#route-panel .rt-step')].map((e) => e.textContent)), [
    `王城🚪 ${EVIL_MAP} (10,10) → (3,4)`,
  ]);
  assert.deepEqual(await h.js(() => ['evil-npc', 'evil-map'].filter((id) => document.getElementById(id))), []);
  assert.equal(await h.quit(), 0);
});

test('下一步 onto the big island shows the arrival and the next gate together', async () => {
  const h = await suite.open({ demo: true });
  await h.waitForMap(1000);
  await h.until(() => h.js(() => worldState && worldState.state === 'ready'), 'the world index to be built', 30000);
  await h.js(() => startRoute(50000));
  await h.until(() => h.js(() => !!route && !route.pending && !!route.steps), 'the route to 50000');
  const steps = await h.js(() => route.steps);
  assert.equal(steps[0].to.id, 1002, JSON.stringify(steps));
  await h.driver.findElement(By.css('#route-panel .rt-next')).click();
  await h.waitForMap(1002, 30000);
  await h.frames();
  const seen = await h.js(() => {
    const vp = document.getElementById('viewport').getBoundingClientRect();
    const inside = (r) => r.left >= vp.left && r.right <= vp.right && r.top >= vp.top && r.bottom <= vp.bottom;
    const gate = document.querySelector('#pins .pin.route-next');
    const arrival = document.querySelector('#pins .pin.highlight');
    return {
      gate: !!gate && [gate, ...gate.children].every((e) => inside(e.getBoundingClientRect())),
      arrival: !!arrival && inside(arrival.getBoundingClientRect()),
    };
  });
  assert.deepEqual(seen, { gate: true, arrival: true });
  await screenshot(h, 'e2e-route-step-big-map.png');
  assert.equal(await h.quit(), 0);
});
