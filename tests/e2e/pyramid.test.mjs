// Map pyramids in the real window: map_pyramid answers, and qztile tiles loaded by fetch and by <img>.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite } from './lib/host.mjs';

const suite = hostSuite();

function invoke(h, name, args) {
  return h.jsAsync(
    (name, args, done) => {
      window.__KELVARIN__.invoke(name, args).then(
        (value) => done({ ok: true, value: JSON.parse(value) }),
        (error) => done({ ok: false, error: String(error) }),
      );
    },
    name,
    args,
  );
}

// Fetches a tile from the page and decodes it the way a tiled view does.
function fetchTile(h, url) {
  return h.jsAsync(
    (url, done) => {
      fetch(url)
        .then(async (response) => {
          if (!response.ok) return done({ status: response.status, text: await response.text() });
          const bitmap = await createImageBitmap(await response.blob());
          done({ status: response.status, type: response.headers.get('content-type'), width: bitmap.width, height: bitmap.height });
        })
        .catch((error) => done({ status: 0, text: String(error) }));
    },
    url,
  );
}

function tileUrl(answer, level, column, row) {
  return answer.tileUrl.replace('{level}', level).replace('{column}', column).replace('{row}', row);
}

test('a map image above the threshold gets a pyramid whose tiles load in the page; a small one gets none', async () => {
  // 8200 px wide: over the single-image side limit, yet a small file.
  const w = buildWorld({ maps: [{ id: 1000 }, { id: 1001, size: [8200, 12], colour: [30, 120, 200] }] });
  const h = await suite.open({ world: w });
  await h.waitForMap(1000);

  assert.deepEqual(await invoke(h, 'map_pyramid', { relPath: 'pack30/map/1000.png' }), {
    ok: true,
    value: { state: 'none', reason: 'small', width: 400, height: 300 },
  });

  let answer = null;
  await h.until(
    async () => {
      const r = await invoke(h, 'map_pyramid', { relPath: 'pack30/map/1001.png' });
      answer = r.value;
      return r.ok && answer.state === 'ready';
    },
    'the pyramid of pack30/map/1001.png to be ready',
    20000,
  );
  assert.equal(answer.width, 8200);
  assert.equal(answer.height, 12);
  assert.equal(answer.tileSize, 256);
  assert.equal(answer.levels, 7);
  assert.match(answer.tileUrl, /^qztile:\/\/localhost\/[0-9a-f]{16}\/\{level\}\/\{column\}_\{row\}\.webp$/);

  // The whole map in one tile, a narrow last tile of level 0, and nothing past the edge.
  assert.deepEqual(await fetchTile(h, tileUrl(answer, 6, 0, 0)), { status: 200, type: 'image/webp', width: 129, height: 1 });
  assert.deepEqual(await fetchTile(h, tileUrl(answer, 0, 32, 0)), { status: 200, type: 'image/webp', width: 8, height: 12 });
  assert.equal((await fetchTile(h, tileUrl(answer, 0, 33, 0))).status, 404);

  const natural = await h.jsAsync((url, done) => {
    const img = new Image();
    img.onload = () => done([img.naturalWidth, img.naturalHeight]);
    img.onerror = () => done('error');
    img.src = url;
  }, tileUrl(answer, 1, 0, 0));
  assert.deepEqual(natural, [256, 6]);
  assert.ok(h.trace().some((line) => /^qztile 200 \//.test(line)), h.trace().join('\n'));
});

test('a window closed while a tile waits for its build ends with status 0, the wait answered 503', async () => {
  const w = buildWorld({ maps: [{ id: 1000 }, { id: 1001, size: [8000, 8000], colour: [200, 90, 40] }] });
  const h = await suite.open({ world: w });
  await h.waitForMap(1000);
  const building = await invoke(h, 'map_pyramid', { relPath: 'pack30/map/1001.png' });
  assert.equal(building.value.state, 'building', JSON.stringify(building));
  const top = tileUrl(building.value, building.value.levels - 1, 0, 0);
  await h.js((url) => void fetch(url).catch(() => {}), top);
  // A bridge round trip after the fetch: by its answer the tile's request has reached the host.
  assert.equal((await invoke(h, 'map_pyramid', { relPath: 'pack30/map/1001.png' })).value.state, 'building');
  // The window closes mid-build (about 0.8 s on 15 cores): the build gives up and the waiting tile is told so.
  assert.equal(await h.quit(), 0, h.log());
  const path = top.replace('qztile://localhost', '');
  assert.ok(h.trace().includes(`qztile 503 ${path}`), h.trace().join('\n'));
});
