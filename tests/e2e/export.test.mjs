// The picture export in the real window: the view and the whole map as PNGs, written where the save dialog
// (answered through KELVARIN_DIALOG_ANSWER) says, with the map's own pixels (read back from the asset scheme).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { ARTIFACTS, hostSuite } from './lib/host.mjs';
import { decodePng } from './lib/png.mjs';

const ANSWER = 'export.png';
const suite = hostSuite({ env: { KELVARIN_DIALOG_ANSWER: ANSWER } });

test('P exports the view and the whole map at 50 % as PNGs through the save dialog', async () => {
  const world = buildWorld({ maps: [{ id: 1000, n: '大陆', size: [1600, 1200], colour: [90, 120, 60], npcs: [{ n: '商人', x: 5, y: 5, a: '' }] }] });
  const h = await suite.open({ world });
  await h.waitForMap(1000);
  const exportNow = async (kind, scale) => {
    await h.driver.actions().sendKeys('p').perform();
    await h.until(() => h.js(() => !document.getElementById('export-dlg').hidden), 'the export dialog', 5000);
    await h.js((kind, scale) => {
      document.querySelector(`input[name="ex-kind"][value="${kind}"]`).click();
      if (scale) {
        const sel = document.getElementById('ex-scale');
        sel.value = String(scale);
        sel.dispatchEvent(new Event('change'));
      }
      document.getElementById('ex-msg').textContent = '';
    }, kind, scale);
    await h.driver.findElement({ id: 'ex-go' }).click();
    await h.until(() => h.js(() => /已保存|失败|取消/.test(document.getElementById('ex-msg').textContent)), 'the export to end', 20000);
    const msg = await h.js(() => document.getElementById('ex-msg').textContent);
    assert.equal(msg, '已保存到 ' + join(h.dataDir, ANSWER));
    const png = decodePng(readFileSync(join(h.dataDir, ANSWER)));
    await h.driver.actions().sendKeys(Key.ESCAPE).perform();
    await h.until(() => h.js(() => document.getElementById('export-dlg').hidden), 'the dialog closed', 5000);
    return png;
  };
  await h.js(() => {
    const p = gameToImgPx(5, 5, curMap);
    setView({ scale: 1, panX: 200 - p[0], panY: 200 - p[1] });
  });
  await h.driver.findElement({ css: '.tog[data-k="npcs"]' }).click();
  const [vw, vh, ratio] = await h.js(() => [viewportEl.clientWidth, viewportEl.clientHeight, Math.min(2, devicePixelRatio || 1)]);
  const view = await exportNow('view');
  assert.deepEqual([view.width, view.height], [Math.round(vw * ratio), Math.round(vh * ratio)]);
  assert.deepEqual(view.pixel((vw / 2) * ratio, (vh / 2) * ratio).slice(0, 3), [90, 120, 60], 'the map\'s pixels');
  assert.deepEqual(view.pixel(200 * ratio, 200 * ratio).slice(0, 3), [79, 163, 255], 'the NPC\'s dot');
  const whole = await exportNow('whole', 0.5);
  assert.deepEqual([whole.width, whole.height], [800, 600]);
  assert.deepEqual(whole.pixel(700, 500).slice(0, 3), [90, 120, 60]);
  // The dialog as the player sees it, kept for a look.
  await h.driver.actions().sendKeys('p').perform();
  await h.frames();
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, 'e2e-export-dialog.png'), Buffer.from(await h.driver.takeScreenshot(), 'base64'));
});
