// What a new user meets in the window: the keyboard's focus in the world results, marked on its row in this
// engine too (its idea of a visible focus differs from Chromium's), and a broken pack seen rather than
// silent. The pictures are kept as build artifacts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key, until } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { ARTIFACTS, hostSuite } from './lib/host.mjs';

const suite = hostSuite();
const keys = (h, ...k) => h.driver.actions().sendKeys(...k).perform();

async function keepScreenshot(h, name) {
  await h.frames();
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, name);
  writeFileSync(file, Buffer.from(await h.driver.takeScreenshot(), 'base64'));
  console.log(`window screenshot: ${file}`);
}

test('the world results by keys: the focused row is marked, from the search box and from its 带我去', async () => {
  const h = await suite.open({
    world: buildWorld({
      maps: [
        { id: 1000, n: '青岚镇', npcs: [{ n: '铁匠·赫拉', x: 6, y: 9 }] },
        { id: 2000, n: '青岚原野', npcs: [{ n: '铁匠学徒', x: 3, y: 3 }, { n: '铁匠之女', x: 4, y: 4 }] },
      ],
    }),
  });
  await h.waitForMap(1000);
  await h.until(() => h.js(() => typeof worldState !== 'undefined' && !!worldState && worldState.state === 'ready'), 'the index', 30000);
  await h.js(() => document.getElementById('sb-tab-world').click());
  await keys(h, '/', '铁匠');
  await h.until(() => h.js(() => document.querySelectorAll('#world-list .wr-row').length === 3), 'three results for 铁匠');
  const marks = () =>
    h.js(() =>
      [...document.querySelectorAll('#world-list .wr-row')].map((r) => {
        const st = getComputedStyle(r);
        return [r.contains(document.activeElement), st.outlineStyle, st.backgroundColor];
      }),
    );
  const view = () => h.js(() => [panX, panY, scale]);
  const v0 = await view();
  await keys(h, Key.ARROW_DOWN, Key.ARROW_DOWN);
  // The rows' colours change in a short transition.
  let m = await h.until(async () => {
    const m = await marks();
    return m[1][2] !== m[0][2] && m;
  }, async () => `the focused row to stand out; seen ${JSON.stringify(await marks())}`);
  assert.deepEqual(m.map(([f]) => f), [false, true, false], 'the second row has the focus');
  assert.equal(m[1][1], 'solid', 'and is outlined');
  await keepScreenshot(h, 'e2e-world-focus.png');
  await keys(h, Key.TAB);
  assert.equal(await h.js(() => document.activeElement.className), 'route-go');
  m = await marks();
  assert.deepEqual([m[1][0], m[1][1]], [true, 'solid'], 'its row stays marked on 带我去');
  await keys(h, Key.ARROW_DOWN);
  m = await marks();
  assert.deepEqual(m.map(([f]) => f), [false, false, true], 'Down from 带我去 moves to the next row');
  assert.deepEqual(await view(), v0, 'and does not pan the map');
});

test('a broken pack is seen: a missing record or picture says so, a missing map alerts, a missing track does not play', async () => {
  const gate = (name, to) => ({ name, x: 10, y: 10, to, tx: 3, ty: 4, has: 1 });
  const h = await suite.open({
    world: buildWorld({
      maps: [
        { id: 1000, n: '青岚镇', warps: [gate('无图之地', 2000), gate('失落之城', 3000), gate('虚空', 1100)] },
        { id: 2000, n: '无图之地', image: false },
        { id: 3000, n: '失落之城' },
        { id: 1100, n: '虚空', detail: false },
      ],
      docs: { 'pack30/data/b_15.enc': null },
    }),
  });
  await h.waitForMap(1000);
  const notice = () => h.js(() => {
    const el = document.getElementById('map-notice');
    return el && !el.hidden ? el.querySelector('.mn-text').textContent : null;
  });
  await h.js(() => openMap(2000, true));
  await h.until(async () => (await notice()) !== null, 'the missing picture\'s notice');
  assert.equal(await notice(), '地图图片无法加载: pack30/map/2000.png');
  await keepScreenshot(h, 'e2e-missing-picture.png');
  await h.js(() => openMap(1000, true));
  await h.waitForMap(1000);
  assert.equal(await notice(), null, 'a map shown takes it away');
  await h.js(() => openMap(3000, true));
  await h.until(async () => /^无法读取地图 #3000 的记录: 未找到文件: pack30\/data\/b_15\.enc/.test(await notice()), 'the unreadable record\'s notice');
  assert.equal(await h.js(() => curMap.id), 1000, 'the map shown stays');
  // A gate to a map its bucket lacks: the alert of the page, seen in the window.
  await h.js(() => { setTimeout(() => openMap(1100, true), 0); });
  await h.driver.wait(until.alertIsPresent(), 10000, 'the alert for the missing record');
  const alert = await h.driver.switchTo().alert();
  assert.equal(await alert.getText(), '未找到地图 #1100');
  await alert.accept();
  // A track in no pack (nor in the build's demo world, which the window falls back on), asked for and played at
  // once as the play button does without packs: play finds nothing, and the button does not say it plays.
  await h.js(() => playBgmFile('nosuch.wav', true));
  await h.until(() => h.js(() => !!audio.error), 'the track to fail', 10000);
  await h.frames();
  assert.deepEqual(await h.js(() => [bgmPlayBtn.textContent, bgmPlayBtn.classList.contains('playing')]), ['▶ 播放BGM', false]);
});
