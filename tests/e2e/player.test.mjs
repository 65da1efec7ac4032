// The player's database through the real page bridge: a damaged file found at start, the last place, settings and
// marks kept across a restart on the same data folder, and export, import and saving a picture through the
// window's file dialog (answered by the test through KELVARIN_DIALOG_ANSWER, a path within the data folder).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite, invokeBridge } from './lib/host.mjs';

const ANSWER = 'chosen.json';
const suite = hostSuite({ env: { KELVARIN_DIALOG_ANSWER: ANSWER } });

// Resolves with the parsed answer, or rejects with the host's message.
async function call(h, name, args = {}) {
  const r = await invokeBridge(h, name, args);
  if (!r.ok) throw new Error(`${name}: ${String(r.error)}`);
  return JSON.parse(r.value);
}

const callFails = invokeBridge;

// A 1x1 PNG.
const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

// A last place as the page writes it; the page takes it at the next start (resumeOnStart) and goes on writing its own.
const STATE = {
  map: 2000,
  view: { cx: 0.25, cy: 0.5, scale: 2 },
  layers: { warps: true, npcs: true, enc: false, gath: false, dung: false },
  list: { tab: 'maps', cat: '全部', lv1: false, q: '' },
  music: { volume: 0.4, auto: true, track: '', playing: false },
};

test('state and marks survive a restart; export, import and save_png (whole or in pieces) go through the dialog', async () => {
  const dataDir = suite.dataDir({ world: buildWorld({ maps: [{ id: 1000, n: '王城' }, { id: 2000 }] }) });
  writeFileSync(join(dataDir, 'player.sqlite3'), 'this is not a database\n');

  const first = await suite.open({ dataDir });
  await first.waitForMap(1000);
  const notice = await call(first, 'player_notice');
  assert.equal(notice.notices.length, 1, JSON.stringify(notice));
  assert.equal(notice.notices[0].kind, 'damaged');
  assert.equal(notice.writable, true);
  const aside = readdirSync(dataDir).filter((f) => f.startsWith('player.sqlite3.damaged-') && !/-(wal|shm)$/.test(f));
  assert.equal(aside.length, 1, readdirSync(dataDir).join(' '));
  assert.equal(readFileSync(join(dataDir, aside[0]), 'utf8'), 'this is not a database\n');

  await call(first, 'player_state_put', { state: STATE });
  await call(first, 'player_setting_put', { key: 'resumeOnStart', value: true });
  const { bookmark } = await call(first, 'player_mark_put', { type: 'bookmark', map: 1000, x: 85, y: 46, scale: 2, title: '村口' });
  assert.equal(typeof bookmark.id, 'number');
  await call(first, 'player_mark_put', { type: 'entry', map: 1000, kind: 'npc', key: 'npc:3', starred: true, note: '100% 卖药', label: '老人' });
  await call(first, 'player_mark_put', { type: 'entry', map: 2000, kind: 'gather', key: 'g:1', done: true });
  const exported = await call(first, 'player_export');
  assert.equal(exported.path, join(dataDir, ANSWER));
  assert.deepEqual([exported.bookmarks, exported.entries], [1, 2]);
  assert.equal(JSON.parse(readFileSync(join(dataDir, ANSWER), 'utf8')).format, 'kelvarin-player');
  assert.equal(await first.quit(), 0);

  const again = await suite.open({ dataDir });
  assert.deepEqual((await call(again, 'player_notice')).notices, []);
  await again.waitForMap(2000);
  await again.until(async () => {
    const { state } = await call(again, 'player_state_get');
    return state?.map === 2000 && state.view.scale === 2 && state.layers.npcs;
  }, 'the last place taken at start and written again');
  assert.deepEqual(await call(again, 'player_setting_get', { key: 'resumeOnStart' }), { key: 'resumeOnStart', value: true });
  const marks = await call(again, 'player_marks_list', { map: 1000 });
  assert.deepEqual(marks.bookmarks.map((b) => [b.id, b.title, b.x, b.y, b.scale]), [[bookmark.id, '村口', 85, 46, 2]]);
  assert.deepEqual(marks.entries.map((e) => [e.key, e.starred, e.note, e.label]), [['npc:3', true, '100% 卖药', '老人']]);
  assert.equal((await call(again, 'player_marks_list')).entries.length, 2);
  const found = await call(again, 'player_notes_search', { q: '0%' });
  assert.deepEqual(found.entries.map((e) => e.key), ['npc:3']);
  assert.deepEqual((await call(again, 'player_notes_search', { q: '_' })).entries, []);

  // Import merges the exported file back after the mark was deleted.
  assert.deepEqual(await call(again, 'player_mark_delete', { type: 'entry', map: 1000, kind: 'npc', key: 'npc:3' }), { deleted: true });
  const imported = await call(again, 'player_import', { mode: 'merge' });
  assert.equal(imported.entries, 1);
  assert.equal((await call(again, 'player_marks_list', { map: 1000 })).entries[0]?.note, '100% 卖药');

  // The picture is written where the dialog said, whole.
  const saved = await call(again, 'save_png', { suggestedName: '王城', base64: PNG_BASE64 });
  assert.equal(saved.path, join(dataDir, ANSWER));
  assert.deepEqual(readFileSync(join(dataDir, ANSWER)), Buffer.from(PNG_BASE64, 'base64'));
  assert.ok(!readdirSync(dataDir).some((f) => f.includes('.part-')), 'no temporary file left');
  // One too big for a single call goes in pieces of 2 Mi characters.
  const big = Buffer.concat([Buffer.from(PNG_BASE64, 'base64').subarray(0, 8), Buffer.alloc(5 * 1024 * 1024 - 8, 0x5a)]);
  const text = big.toString('base64');
  const { token } = await call(again, 'save_png_begin', { suggestedName: '大陆', bytes: big.length });
  for (let at = 0; at < text.length; at += 2 * 1024 * 1024) {
    await call(again, 'save_png_piece', { token, offset: (at / 4) * 3, base64: text.slice(at, at + 2 * 1024 * 1024) });
  }
  assert.equal((await call(again, 'save_png_end', { token })).bytes, big.length);
  assert.ok(readFileSync(join(dataDir, ANSWER)).equals(big), 'the pieces saved whole');

  // That file is no player data: importing it is refused with a message and changes nothing.
  const before = await call(again, 'player_marks_list');
  const bad = await callFails(again, 'player_import', { mode: 'replace' });
  assert.equal(bad.ok, false);
  assert.equal(bad.type, 'string');
  assert.match(bad.error, /not a JSON file/);
  assert.deepEqual(await call(again, 'player_marks_list'), before);
  const notPng = await callFails(again, 'save_png', { base64: Buffer.from('GIF89a').toString('base64') });
  assert.match(notPng.error, /not a PNG/);
  assert.ok(existsSync(join(dataDir, 'player.sqlite3')));
});
