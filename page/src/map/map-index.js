// The map index merged from both packs (sorted by id, first entry of an id wins), the record and icon glue
// to the pack loader, and the music list the index brings.

import { esc } from '../core/helpers.js';
import { QZPackLoader } from '../core/pack-loader.js';
import { assetUrl, isMapId, packOfMap } from '../core/pack-rules.js';

export var INDEX = []; // entries of both packs, sorted by id
export var INDEX_BY_ID = Object.create(null); // id -> entry
export var BGM_LIST = []; // the music list of the first index that has one

export function hasEntry(mid) {
  return INDEX_BY_ID[mid] !== undefined;
}

export function loadMapDetail(mid) {
  if (ahead && ahead.mid === mid) {
    var read = ahead.read;
    ahead = null;
    return read;
  }
  return QZPackLoader.loadMapDetail(mid, packOfMap(mid, INDEX_BY_ID[mid]));
}

// A record asked for before its map is opened (the first map, while boot still reads pack "60"): the next
// loadMapDetail of that map takes this read, its failure included, rather than reading again.
var ahead = null;

export function readMapAhead(mid) {
  var read = loadMapDetail(mid);
  ahead = { mid: mid, read: read };
  read.catch(function () {}); // reported by the open that takes it
  return read;
}

export function byId(a, b) {
  return a.id - b.id;
}

// Whether entry x is one of INDEX[0..n), which is sorted by id. Asked only when an id comes twice.
function amongFirst(x, n) {
  var id = Number(x.id);
  var lo = 0;
  var hi = n;
  while (lo < hi) {
    var mid = (lo + hi) >> 1;
    if (INDEX[mid].id - id < 0) lo = mid + 1;
    else hi = mid;
  }
  for (; lo < n && INDEX[lo].id - id === 0; lo++) if (INDEX[lo] === x) return true;
  return false;
}

export function mergePackIndex(doc) {
  if (!doc || !Array.isArray(doc.index)) throw new Error('地图索引缺少 index 数组');
  var earlier = INDEX.length; // entries of the documents merged before this one
  var list = doc.index;
  for (var i = 0; i < list.length; i++) {
    var e = list[i];
    if (!e || typeof e !== 'object' || !isMapId(e.id)) {
      console.warn('跳过无效的地图索引条目:', e);
      continue;
    }
    var known = INDEX_BY_ID[e.id];
    if (known !== undefined) {
      // An id already merged from the other pack keeps its first entry without a word.
      if (!amongFirst(known, earlier)) console.warn('地图索引中重复的地图 #' + e.id + '，保留第一条');
      continue;
    }
    INDEX.push(e);
    INDEX_BY_ID[e.id] = e;
  }
  // The packs list their maps in id order: most merges need no sort.
  for (var k = 1; k < INDEX.length; k++) {
    if (byId(INDEX[k - 1], INDEX[k]) > 0) {
      INDEX.sort(byId);
      break;
    }
  }
  var musicListed = !BGM_LIST.length && Array.isArray(doc.bgmList);
  if (musicListed) BGM_LIST = doc.bgmList;
  var music = Array.isArray(doc.bgmList) ? doc.bgmList : null;
  indexWatchers.forEach(function (fn) {
    fn({ musicListed: musicListed, music: music });
  });
}

// What follows each merge (the music list's options, the map list), in the order they subscribed;
// musicListed says whether this merge gave BGM_LIST; music is the document's own list, or null.
var indexWatchers = [];

export function whenIndexChanged(fn) {
  indexWatchers.push(fn);
}

// An icon's src: hosted, the engine loads it from its asset URL; standalone, hydrateIcons fetches it.
export function iconAttr(rel) {
  if (!rel) return '';
  if (QZPackLoader.isHosted) return 'src="' + esc(assetUrl(rel)) + '" loading="lazy"';
  return 'data-enc="' + esc(rel) + '" loading="lazy"';
}

export function iconImg(cls, rel) {
  var attr = iconAttr(rel);
  return attr ? '<img' + (cls ? ' class="' + cls + '"' : '') + ' ' + attr + ' alt="">' : '';
}

export function hydrateIcons(root) {
  if (QZPackLoader.isHosted || !root) return;
  var imgs = root.querySelectorAll('img[data-enc]');
  Array.prototype.forEach.call(imgs, function (img) {
    var rel = img.getAttribute('data-enc');
    if (!rel) return;
    var mime = rel.slice(-5) === '.webp' ? 'image/webp' : 'image/png';
    Promise.resolve()
      .then(function () {
        return QZPackLoader.getBlobUrl(rel, mime);
      })
      .then(
        function (url) {
          if (url) img.src = url;
        },
        function () {}
      );
  });
}
