// Texts and paths from pack documents that look like markup are shown literally and never run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();

const H = `<img src=x onerror="window.__pwned=(window.__pwned||0)+1">&amp;'`;
const BAD_PATH = `pack30/icon/x" onerror="window.__pwned=9" data-x="`;

const world = () =>
  buildWorld({
    maps: [
      {
        id: 1000,
        n: H,
        c: H,
        bgmn: H,
        bgm: 't.wav',
        warps: [
          { x: 10, y: 10, name: H, to: 2000, tx: 3, ty: 4 },
        ],
        npcs: [{ n: H, x: 6, y: 9, a: BAD_PATH }],
        enc: [{ x1: 2, y1: 4, x2: 6, y2: 8, m: [{ n: H, lv1: 1, lv2: 2, a: BAD_PATH }] }],
        gath: [{ t: H, x1: 1, y1: 1, x2: 2, y2: 2, it: [{ n: H, i: BAD_PATH }] }],
        dung: [{ n: H, fl: H, tn: H, x: 12, y: 2 }],
        inw: [{ name: H, from: 2000, fx: 1, fy: 1 }],
      },
      { id: 2000 },
    ],
    bgm: { 30: [{ file: 't.wav', name: H }] },
    tracks: ['pack30/bgm/t.enc'],
    missingIcons: [BAD_PATH],
  });

for (const mode of ['hosted', 'standalone']) {
  test(`${mode}: markup in names, tooltips, track names and icon paths is shown as text`, async () => {
    const s = await suite.open(world(), { mode, waitFor: 1000 });
    for (const k of ['npcs', 'enc', 'gath', 'dung']) await s.page.click(`.tog[data-k="${k}"]`);
    const drawerTexts = [];
    for (const t of ['warps', 'npcs', 'enc', 'gath']) {
      await s.page.click(`.dr-tab[data-t="${t}"]`);
      drawerTexts.push(...(await s.texts('#dr-body .dr-name')), ...(await s.texts('#dr-body .dr-info .dr-sub')));
    }
    await s.page.locator('.pin-warp').click();
    await s.waitForDialog(1);
    const dot = await s.page.locator('.pin-warp .pin-dot').boundingBox();
    await s.page.mouse.move(dot.x - 30, dot.y + 30);
    await s.page.waitForFunction(() => [...document.images].every((i) => i.complete));
    await s.ev(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));

    const got = await s.ev(() => ({
      pwned: window.__pwned,
      injected: document.querySelectorAll('img[src="x"], [onerror]').length,
      title: document.getElementById('cur-title').textContent,
      sub: document.getElementById('cur-sub').textContent,
      row: document.querySelector('.map-row .mr-name').textContent,
      badge: document.querySelector('.map-row .badge').textContent,
      option: document.querySelector('#bgm-sel option').textContent,
      hud: document.getElementById('hud').textContent,
      pins: [...document.querySelectorAll('#pins .pin')].map((p) => [p.querySelector('.pin-lbl').textContent, p.title]),
      icons: [...document.querySelectorAll('#pins img, #dr-body img')].map((i) => i.getAttribute('data-enc') ?? i.getAttribute('src')),
    }));
    assert.equal(got.pwned, undefined);
    assert.equal(got.injected, 0);
    assert.equal(got.title, H);
    assert.equal(got.sub, `${H} · NPC 1 · 门 1 · 遇敌 1 · 🎵 ${H}`);
    assert.equal(got.row, H);
    assert.equal(got.badge, H);
    assert.equal(got.option, `🎵 ${H} (t)`);
    assert.match(got.hud, /^坐标: \(-?\d+, -?\d+\) \| /);
    assert.ok(got.hud.includes(` | ${H} | `), got.hud);
    assert.deepEqual(got.pins, [
      [`🚪 ${H} (10,10)`, `点击进入 ${H} (3,4)`],
      [`${H} (6,9)`, ''],
      [`${H}(Lv1-2) (4,6)`, `遇敌区 (2,4)~(6,8)\n${H} Lv1~2`],
      [`${H}: ${H} (2,2)`, `${H}区 (1,1)~(2,2)\n产出: ${H}`],
      [`🌀 ${H} [${H}] (12,2)`, `随机迷宫: ${H} (${H}) → 出口/底层: ${H}`],
    ]);
    const iconPath = mode === 'hosted' ? `http://qzasset.localhost/${BAD_PATH}` : BAD_PATH;
    assert.ok(got.icons.length >= 3 && got.icons.every((p) => p === iconPath), JSON.stringify(got.icons));
    assert.deepEqual(s.dialogs, [`目标地图 ${H} (#2000) 为空或无底图`]);
    for (const t of [`🚪 ${H}`, `↩️ ${H}`, H, `${H} Lv1-2`, `[${H}] ${H}`, `🌀 ${H} (${H})`, `入口 (12,2) · 底层/出口: ${H}`]) {
      assert.ok(drawerTexts.includes(t), `drawer shows ${t}`);
    }
  });
}
