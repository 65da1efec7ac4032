// What the page takes from the pack format: the record check, map ids, zone centres, which pack holds a map
// or a track, which bucket document holds a map, and asset URLs.

import { records, roundHalfUp } from './helpers.js';

var REC_LISTS = ['warps', 'npcs', 'enc', 'gath', 'dung']; // the record lists every map record carries
// Which pack holds a map: docs/pack-format.md#which-pack-holds-a-map
var HIGH_PACK_FROM = 50000; // ids from here on live in pack "60" when no index entry says otherwise

// docs/pack-format.md#bucket-documents
var BUCKET_SPAN = 200; // map ids per bucket document

export function bucketOf(id) {
  return Math.floor(id / BUCKET_SPAN);
}

// A malformed record is shown with what it has; its faults go to the console.
export function recordProblems(rec) {
  var faults = [];
  if (typeof rec.id !== 'number') faults.push('id 不是数字');
  if (typeof rec.n !== 'string') faults.push('缺少 n');
  if (typeof rec.img !== 'string') faults.push('缺少 img');
  ['mx', 'my'].forEach(function (k) {
    if (typeof rec[k] !== 'number' || !isFinite(rec[k])) faults.push(k + ' 不是数字');
  });
  ['cw', 'ch'].forEach(function (k) {
    if (typeof rec[k] !== 'number' || !(rec[k] > 0) || !isFinite(rec[k])) faults.push(k + ' 必须大于 0');
  });
  REC_LISTS.forEach(function (k) {
    if (!Array.isArray(rec[k])) faults.push(k + ' 不是数组');
    else if (records(rec[k]).length !== rec[k].length) faults.push(k + ' 含非对象元素');
  });
  return faults;
}

// A map id is a finite number, or text that reads as one ("1006"); Number() would also take null, "", true and [].
export function isMapId(v) {
  if (typeof v === 'number') return isFinite(v);
  return typeof v === 'string' && v.trim() !== '' && isFinite(Number(v));
}

// The tile at the middle of a zone, or NaNs when its corners are not numbers.
export function zoneCentre(z) {
  if ([z.x1, z.x2, z.y1, z.y2].some(function (v) { return typeof v !== 'number'; })) return [NaN, NaN];
  return [roundHalfUp((z.x1 + z.x2) / 2), roundHalfUp((z.y1 + z.y2) / 2)];
}

// The pack of a map: its index entry's pk, else by id.
export function packOfMap(mid, entry) {
  if (entry !== undefined) return entry.pk || '30';
  return Number(mid) >= HIGH_PACK_FROM ? '60' : '30';
}

// docs/pack-format.md#music
// A track of the music list as a pack file: tracks are listed as .wav and stored as .enc.
export function bgmPackFile(pack, file) {
  return 'pack' + pack + '/bgm/' + file.replace(/\.wav$/i, '.enc');
}

// docs/pack-format.md#asset-paths
// WebView2 and Android web views reach custom schemes through http://{scheme}.localhost/.
export function assetUrl(rel) {
  var base = /windows|android/i.test(navigator.userAgent || '') ? 'http://qzasset.localhost/' : 'qzasset://localhost/';
  return base + rel;
}
