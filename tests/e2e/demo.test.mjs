// The demo world in the real window: the first map is decoded at the size of its file and painted; the picture of
// the window is kept as a build artifact.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, DEMO_WORLD, hostSuite } from './lib/host.mjs';
import { imageSize } from './lib/image-size.mjs';
import { decodePng } from './lib/png.mjs';

const suite = hostSuite();
const BACKGROUND = [0x0a, 0x10, 0x1a];

test('the demo world boots, shows its first map at the file size and paints it', async () => {
  const h = await suite.open({ demo: true });
  const shown = await h.until(
    () =>
      h.js(() =>
        // The page's names exist once its modules have run, which may be after the first poll.
        typeof curMap !== 'undefined' && curMap && mapImg && mapImg.complete && mapImg.naturalWidth > 0 &&
        getComputedStyle(document.getElementById('loading')).display === 'none'
          ? {
              id: curMap.id,
              img: curMap.img,
              src: mapImg.src,
              size: { width: mapImg.naturalWidth, height: mapImg.naturalHeight },
              maps: INDEX.length,
              view: { scale, panX, panY, imgW, imgH, ...document.getElementById('viewport').getBoundingClientRect().toJSON() },
            }
          : null,
      ),
    'the first map to be shown',
    30000,
  );
  assert.ok(shown.maps > 1, `${shown.maps} maps in the index`);
  assert.equal(shown.src, `qzasset://localhost/${shown.img}`);
  assert.deepEqual(shown.size, imageSize(readFileSync(join(DEMO_WORLD, shown.img))));
  assert.ok(h.trace().includes(`qzasset 200 ${shown.img} -`));

  await h.frames();
  const png = Buffer.from(await h.driver.takeScreenshot(), 'base64');
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, 'e2e-window.png');
  writeFileSync(file, png);
  console.log(`window screenshot: ${file}`);

  // Over the part of the viewport the map covers, most pixels are the map's, not the background.
  const shot = decodePng(png);
  const v = shown.view;
  const left = Math.max(v.x, v.x + v.panX);
  const top = Math.max(v.y, v.y + v.panY);
  const right = Math.min(v.x + v.width, v.x + v.panX + v.imgW * v.scale);
  const bottom = Math.min(v.y + v.height, v.y + v.panY + v.imgH * v.scale);
  let painted = 0;
  let samples = 0;
  for (let y = top + 4; y < bottom - 4; y += (bottom - top) / 20) {
    for (let x = left + 4; x < right - 4; x += (right - left) / 20) {
      const p = shot.pixel(x, y);
      samples++;
      if (p.slice(0, 3).some((c, i) => Math.abs(c - BACKGROUND[i]) > 8)) painted++;
    }
  }
  assert.ok(samples > 100 && painted / samples > 0.3, `${painted} of ${samples} samples painted`);
});
