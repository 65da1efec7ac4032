// Gates and the back button in the real window, driven by real (WebDriver) clicks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite } from './lib/host.mjs';

const suite = hostSuite();

test('a gate opens the next map centred on its arrival point; the back button returns', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, n: '王城', warps: [{ x: 10, y: 10, name: '港口', to: 2000, tx: 3, ty: 4, has: 1 }] },
      // Big enough to fit at well under 70 %, so the arrival zooms in to 70 % around the target.
      { id: 2000, n: '港口', size: [2400, 1800] },
    ],
  });
  const h = await suite.open({ world });
  await h.waitForMap(1000);

  await h.driver.findElement(By.css('.pin-warp')).click();
  await h.waitForMap(2000);
  const view = await h.js(() => {
    const vp = document.getElementById('viewport');
    const b = vp.getBoundingClientRect();
    const p = gameToImgPx(3, 4, curMap);
    return {
      title: document.getElementById('cur-title').textContent,
      scale,
      at: [b.left + panX + p[0] * scale, b.top + panY + p[1] * scale],
      centre: [b.left + vp.clientWidth / 2, b.top + vp.clientHeight / 2],
      history: historyStack.slice(),
      backDisabled: document.getElementById('btn-back').disabled,
    };
  });
  assert.equal(view.title, '港口');
  assert.ok(Math.abs(view.scale - 0.7) < 1e-9, `scale ${view.scale}`);
  assert.ok(Math.abs(view.at[0] - view.centre[0]) <= 1 && Math.abs(view.at[1] - view.centre[1]) <= 1, JSON.stringify(view));
  assert.deepEqual(view.history, [1000]);
  assert.equal(view.backDisabled, false);

  await h.driver.findElement(By.id('btn-back')).click();
  await h.waitForMap(1000);
  assert.deepEqual(
    await h.js(() => [document.getElementById('cur-title').textContent, historyStack.length, document.getElementById('btn-back').disabled]),
    ['王城', 0, true],
  );
  // Each bucket document (b_5, b_10) was read once, after the two index documents; the images came through qzasset.
  const trace = h.trace();
  assert.ok(trace.includes('qzasset 200 pack30/map/2000.png -'), trace.join('\n'));
  assert.equal(trace.filter((l) => l === 'bridge read_pack_json ok').length, 4);
});
