// Features that were built apart, on one page at once: the map's notice and the player's in one stack that
// covers neither another notice nor the zoom buttons, nor does the panel of bookmarks, at a wide and a narrow
// width; no two elements with one id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';
import { fakePlayerStore } from './lib/player-store.mjs';

const suite = pageSuite();

const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '青岚镇', warps: [{ x: 12, y: 8, name: '王城', to: 2000, tx: 5, ty: 5, has: 1 }] },
      { id: 2000, n: '王城' },
      { id: 3000, n: '无图之地', image: false },
    ],
  });

const LAST = {
  map: 2000, title: '王城',
  view: { cx: 0.5, cy: 0.5, scale: 1.3 },
  layers: { warps: true, npcs: false, enc: false, gath: false, dung: false },
};

// The notices shown and the zoom buttons, each with its box, and which element is at a notice's close button.
const boxes = (s) =>
  s.ev(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const shown = [...document.querySelectorAll('#map-notice, .player-notice')].filter(
      (el) => !el.hidden && el.getClientRects().length,
    );
    const close = document.querySelector('#map-notice .mn-close').getBoundingClientRect();
    return {
      notices: shown.map((el) => ({ id: el.id || el.className, text: el.textContent, ...box(el) })),
      zoom: box(document.getElementById('zoom-ctl')),
      view: box(document.getElementById('viewport')),
      atClose: document.elementFromPoint(close.left + close.width / 2, close.top + close.height / 2)?.className,
    };
  });

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

const DB_NOTICE = { kind: 'moved', message: '玩家数据库已损坏，已移到 player.sqlite3.broken，并新建了一个' };

test('the map\'s notice, the last-place offer and the database\'s notice stack below the zoom buttons, each usable; the bookmarks panel too', async () => {
  for (const width of [1360, 600]) {
    const store = fakePlayerStore({ state: LAST, notices: [DB_NOTICE] });
    const s = await suite.open(world(), { mode: 'hosted', commands: store.commands, waitFor: 1000, viewport: { width, height: 860 } });
    await s.until(() => s.ev(() => !!document.getElementById('resume-offer')), 'the offer');
    await s.ev(() => openMap(3000, true));
    await s.until(() => s.ev(() => !document.getElementById('map-notice').hidden), 'the missing picture\'s notice');
    const got = await boxes(s);
    assert.deepEqual(got.notices.map((n) => n.id), ['map-notice', 'player-notice pn-db-moved', 'resume-offer'], `${width}: all three shown`);
    for (let i = 0; i < got.notices.length; i++) {
      const n = got.notices[i];
      assert.ok(!overlap(n, got.zoom), `${width}: ${n.id} clear of the zoom buttons ${JSON.stringify([n, got.zoom])}`);
      assert.ok(n.left >= got.view.left && n.right <= got.view.right, `${width}: ${n.id} inside the map area`);
      for (const m of got.notices.slice(i + 1)) assert.ok(!overlap(n, m), `${width}: ${n.id} and ${m.id} apart`);
    }
    assert.equal(got.atClose, 'mn-close', `${width}: the map notice's close button takes the click`);
    await s.page.click('#map-notice .mn-close');
    assert.equal(await s.ev(() => document.getElementById('map-notice').hidden), true);
    await s.page.click('#resume-offer .pn-act');
    await s.waitForMap(2000);
    // The panel of bookmarks leaves the buttons over the map uncovered, its own "书签" among them.
    await s.page.keyboard.press('k');
    await s.until(() => s.ev(() => !document.getElementById('marks-panel').hidden), 'the bookmarks panel');
    const panel = await s.ev(() => [document.getElementById('marks-panel'), document.getElementById('zoom-ctl')].map((el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }));
    assert.ok(!overlap(panel[0], panel[1]), `${width}: the panel clear of the zoom buttons ${JSON.stringify(panel)}`);
    await s.context.close();
  }
});

test('no two elements of the page share an id, with every panel, menu and dialog made', async () => {
  const store = fakePlayerStore({ state: LAST });
  const s = await suite.open(world(), { mode: 'hosted', commands: store.commands, waitFor: 1000 });
  await s.until(() => s.ev(() => !!document.getElementById('resume-offer')), 'the offer');
  await s.page.keyboard.press('k');
  await s.until(() => s.ev(() => !document.getElementById('marks-panel').hidden), 'the bookmarks panel');
  await s.page.keyboard.press('Escape');
  await s.page.mouse.click(700, 450, { button: 'right' });
  await s.until(() => s.ev(() => !document.getElementById('ctx-menu').hidden), 'our menu');
  await s.page.keyboard.press('Escape');
  await s.page.keyboard.press('?');
  await s.page.keyboard.press('Escape');
  const dup = await s.ev(() => {
    const seen = new Map();
    for (const el of document.querySelectorAll('[id]')) seen.set(el.id, (seen.get(el.id) ?? 0) + 1);
    return [...seen].filter(([, n]) => n > 1).map(([id]) => id);
  });
  assert.deepEqual(dup, []);
});
