// The real window: it opens at its configured size, the page boots through the host's bridge, the first map's image
// comes through qzasset and is painted; closing the window ends the process with status 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite } from './lib/host.mjs';
import { decodePng } from './lib/png.mjs';

const suite = hostSuite();
const RED = [200, 40, 60];

const world = () =>
  buildWorld({
    maps: [
      { id: 900, n: '前哨', colour: [20, 200, 20] },
      { id: 1000, n: '王城', size: [480, 320], colour: RED },
    ],
  });

test('the window opens at 1360 x 860, boots through read_pack_json and paints map 1000 from qzasset', async () => {
  const h = await suite.open({ world: world() });
  assert.equal(await h.driver.getTitle(), 'Kelvarin');
  // The application origin; once map 1000 is shown, the address carries it.
  assert.match(await h.driver.getCurrentUrl(), /^kelvarin:\/\/localhost\/(#1000)?$/);
  assert.deepEqual(await h.js(() => [innerWidth, innerHeight]), [1360, 860]);

  await h.waitForMap(1000);
  const shown = await h.js(() => ({
    hosted: QZPackLoader.isHosted,
    title: document.getElementById('cur-title').textContent,
    src: mapImg.src,
    size: [mapImg.naturalWidth, mapImg.naturalHeight],
    rect: document.getElementById('viewport').getBoundingClientRect().toJSON(),
  }));
  assert.equal(shown.hosted, true);
  assert.equal(shown.title, '王城');
  assert.equal(shown.src, 'qzasset://localhost/pack30/map/1000.png');
  assert.deepEqual(shown.size, [480, 320]);

  const trace = h.trace();
  const reads = trace.filter((l) => l.startsWith('bridge read_pack_json'));
  assert.deepEqual(reads, ['bridge read_pack_json ok', 'bridge read_pack_json ok', 'bridge read_pack_json ok']);
  assert.ok(trace.includes('qzasset 200 pack30/map/1000.png -'), trace.join('\n'));

  // The canvas is tainted by the cross-origin image, so look at the window's own pixels.
  await h.frames();
  const shot = decodePng(Buffer.from(await h.driver.takeScreenshot(), 'base64'));
  const cx = shown.rect.x + shown.rect.width / 2;
  const cy = shown.rect.y + shown.rect.height / 2;
  assert.deepEqual(shot.pixel(cx, cy).slice(0, 3), RED);
  // Outside the fitted image the viewport shows the map background.
  assert.deepEqual(shot.pixel(shown.rect.x + 2, shown.rect.y + shown.rect.height - 2).slice(0, 3), [0x0a, 0x10, 0x1a]);

  assert.equal(await h.quit(), 0);
});

test("closing the window through the driver ends the process with status 0", async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  await h.driver.close();
  assert.equal(await h.waitForExit(), 0);
});
