// A big map in the real window: drawn from the host's pyramid once its gate has had it built ahead, the whole
// picture at once and sharp tiles after; the HUD and the pins read the same as on the single image.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { encodePng } from '../../bench/page/png.mjs';
import { hostSuite } from './lib/host.mjs';
import { decodePng } from './lib/png.mjs';

const suite = hostSuite();
const BIG = [4608, 4096]; // above the host's pyramid threshold
const EVEN = [200, 40, 40]; // even image columns; odd ones are ODD: any coarser level averages them away
const ODD = [40, 40, 200];
const BIG_IMG = 'pack30/map/2000.png';

function stripes([w, h]) {
  return encodePng(w, h, (_y, out) => {
    for (let x = 0, i = 0; x < w; x++, i += 3) out.set(x % 2 ? ODD : EVEN, i);
  });
}

function world() {
  return buildWorld({
    maps: [
      { id: 1000, n: '王城', warps: [{ x: 10, y: 10, name: '大陆', to: 2000, tx: 40, ty: 40, has: 1 }] },
      {
        id: 2000, n: '大陆', image: false, cw: 8192, ch: 7282, mx: 0, my: -3641,
        warps: [{ x: 40, y: 40, name: '王城', to: 1000, tx: 10, ty: 10, has: 1 }],
        npcs: [{ n: '守卫', x: 60, y: 30, a: '' }, { n: '商人', x: 90, y: 80, a: '' }],
      },
    ],
    files: { [BIG_IMG]: stripes(BIG) },
  });
}

// Shown from its pyramid: the record current, the coarsest tile drawn, the overlay gone.
const waitTiled = (h, id) =>
  h.until(
    () => h.js((id) => !!curMap && curMap.id === id && !!mapPyramid && getComputedStyle(document.getElementById('loading')).display === 'none', id),
    async () => `map ${id} drawn from tiles; saw ${JSON.stringify(await h.js(() => ({ id: curMap && curMap.id, pyramid: mapPyramid, img: !!mapImg })))}`,
    30000,
  );

async function shot(h) {
  const png = decodePng(Buffer.from(await h.driver.takeScreenshot(), 'base64'));
  const box = await h.js(() => {
    const b = document.getElementById('viewport').getBoundingClientRect();
    return { left: b.left, top: b.top, dpr: devicePixelRatio };
  });
  return { png, box };
}

const pixel = ({ png }, x, y) => png.pixel(x, y).slice(0, 3);

const pyramidReady = (h) =>
  h.until(
    () => h.jsAsync((rel, done) => window.__KELVARIN__.invoke('map_pyramid', { relPath: rel }).then((t) => done(JSON.parse(t).state === 'ready')), BIG_IMG),
    'the pyramid of map 2000 to be ready',
    60000,
  );

const near = (a, b, d = 12) => a.every((v, i) => Math.abs(v - b[i]) <= d);

test('a big map opened through its gate shows the whole picture at once from the coarsest tile, then sharp tiles', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  // The gate's destination was asked ahead: the host builds it while map 1000 is shown.
  await pyramidReady(h);
  assert.ok(h.trace().some((l) => l.startsWith('bridge map_pyramid')), 'the page asked the host for pyramids');

  await h.driver.findElement(By.css('.pin-warp')).click();
  await waitTiled(h, 2000);
  await h.js(() => fitView());
  await h.frames();
  const whole = await h.js(() => ({ scale, panX, panY, imgW, imgH, levels: mapPyramid.levels, tiles: [...tileCache.keys()] }));
  assert.deepEqual([whole.imgW, whole.imgH], BIG);
  const s1 = await shot(h);
  // Every part of the fitted picture is painted (the averaged colour of the stripes), none left as background.
  for (const [fx, fy] of [[0.02, 0.02], [0.5, 0.5], [0.98, 0.02], [0.02, 0.98], [0.98, 0.98], [0.3, 0.7]]) {
    const x = s1.box.left + whole.panX + fx * BIG[0] * whole.scale;
    const y = s1.box.top + whole.panY + fy * BIG[1] * whole.scale;
    const seen = pixel(s1, x, y);
    assert.ok(near(seen, [120, 40, 120], 20), `picture at ${fx},${fy}: ${seen}; tiles ${whole.tiles}`);
  }

  // At 100 %, once the view's level-0 tiles are in, single image columns alternate: the tiles are sharp.
  await h.js(() => setView({ scale: 1, panX: -1000, panY: -1200 }));
  await h.until(
    () => h.js(() => { drawMap(); return lastTileView.level === 0 && lastTileView.drawn.size > 0 && [...lastTileView.drawn].every((k) => k[0] === '0'); }),
    async () => `sharp tiles; drew ${JSON.stringify(await h.js(() => [...lastTileView.drawn]))}`,
    30000,
  );
  await h.frames();
  const s2 = await shot(h);
  const y = s2.box.top + 200;
  for (let x = s2.box.left + 300; x < s2.box.left + 306; x++) {
    const imgX = x - s2.box.left + 1000;
    const seen = pixel(s2, x, y);
    assert.ok(near(seen, imgX % 2 ? ODD : EVEN), `column ${imgX}: ${seen}`);
  }
  assert.equal(await h.quit(), 0);
});

test('on a tiled map the HUD reads and the pins stand where they do on the single image', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  await pyramidReady(h);
  const readings = async () => {
    await h.js(() => {
      layers.npcs = true;
      renderPins();
      setView({ scale: 0.5, panX: -300, panY: -250 });
    });
    await h.frames();
    return h.js(() => {
      const b = document.getElementById('viewport').getBoundingClientRect();
      const hud = [[200, 150], [640, 420], [31, 517]].map(([x, y]) => {
        showHudAt(b.left + x, b.top + y);
        return document.getElementById('hud').textContent;
      });
      const pins = [...document.querySelectorAll('#pins > .pin')].map((p) => {
        const r = p.getBoundingClientRect();
        return [p.className, Math.round(r.left * 10) / 10, Math.round(r.top * 10) / 10, Math.round(r.width), Math.round(r.height)];
      });
      return { hud, pins, size: [imgW, imgH] };
    });
  };
  await h.js(() => openMap(2000, true));
  await waitTiled(h, 2000);
  const tiled = await readings();

  await h.js(() => {
    pyramidsOffered = false; // as a host without pyramids
    openMap(2000, false);
  });
  await h.until(() => h.js(() => !!mapImg && mapImg.complete && !mapPyramid && getComputedStyle(document.getElementById('loading')).display === 'none'),
    'map 2000 as a single image', 30000);
  const single = await readings();
  assert.deepEqual(tiled, single);
  assert.equal(tiled.pins.length, 3);
  assert.match(tiled.hud[1], /^坐标: \(-?\d+, -?\d+\) \| 大陆 \| 缩放 50%$/);
  assert.equal(await h.quit(), 0);
});
