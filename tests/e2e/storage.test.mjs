// Web storage lives in the profile under the data directory: it survives a restart on the same directory and is
// not seen from another one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite } from './lib/host.mjs';

const suite = hostSuite();
const world = () => buildWorld({ maps: [{ id: 1000 }] });

function write(h, value) {
  return h.jsAsync((value, done) => {
    localStorage.setItem('e2e-local', value);
    const open = indexedDB.open('e2e', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('kv');
    open.onerror = () => done('open failed: ' + open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction('kv', 'readwrite');
      tx.objectStore('kv').put(value, 'key');
      tx.oncomplete = () => {
        open.result.close();
        done('ok');
      };
      tx.onerror = () => done('write failed: ' + tx.error);
    };
  }, value);
}

function read(h) {
  return h.jsAsync((done) => {
    const local = localStorage.getItem('e2e-local');
    const open = indexedDB.open('e2e', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('kv');
    open.onerror = () => done({ local, error: String(open.error) });
    open.onsuccess = () => {
      const get = open.result.transaction('kv').objectStore('kv').get('key');
      get.onsuccess = () => {
        open.result.close();
        done({ local, indexed: get.result ?? null });
      };
      get.onerror = () => done({ local, error: String(get.error) });
    };
  });
}

test('localStorage and IndexedDB written by the page are there after a restart on the same data directory', async () => {
  const value = `kept ${Date.now()}`;
  const first = await suite.open({ world: world() });
  await first.waitForMap(1000);
  assert.equal(await write(first, value), 'ok');
  assert.equal(await first.quit(), 0);

  const again = await suite.open({ dataDir: first.dataDir });
  await again.waitForMap(1000);
  assert.deepEqual(await read(again), { local: value, indexed: value });
  assert.equal(await again.quit(), 0);

  const other = await suite.open({ world: world() });
  await other.waitForMap(1000);
  assert.deepEqual(await read(other), { local: null, indexed: null });
});
