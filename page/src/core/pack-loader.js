// The only way page code reaches pack files. Hosted inside Kelvarin, documents come from the
// host command `read_pack_json` and assets from `qzasset` URLs that the engine loads itself;
// standalone, every pack file is fetched relative to the page.

import { invoke, isHosted } from '../bridge.js';
import { assetUrl, bucketOf } from './pack-rules.js';

var chunkCache = {}; // "{pack}_{bucket}" -> parsed Bucket document
var blobUrlCache = new Map(); // pack-relative path -> object URL (standalone only)
// Overlapping first reads share one request: forty pins with the same monster icon
// must not fetch it forty times.
var pendingChunks = new Map();
var pendingBlobs = new Map();

// An error whose text is its message alone, like the host's rejection strings.
function LoadError(message) {
  var err = new Error(message);
  err.name = 'LoadError';
  err.toString = function () {
    return message;
  };
  return err;
}

function fetchPackFile(relPath) {
  return fetch(relPath).then(function (res) {
    if (!res.ok) throw LoadError('加载失败: ' + relPath + ' (' + res.status + ')');
    return res.arrayBuffer();
  });
}

function readDocument(pack, relPath) {
  if (isHosted) {
    return invoke('read_pack_json', { pack: pack, relPath: relPath });
  }
  return fetchPackFile(relPath).then(function (bytes) {
    return JSON.parse(new TextDecoder('utf-8').decode(bytes));
  });
}

function packId(pack) {
  return pack === undefined || pack === null || pack === '' ? '30' : String(pack);
}

function loadPackIndex(pack) {
  pack = String(pack);
  return readDocument(pack, 'pack' + pack + '/data/index.enc');
}

function readBucket(pack, bucket, key) {
  var pending = pendingChunks.get(key);
  if (pending) return pending;
  var relPath = 'pack' + pack + '/data/b_' + bucket + '.enc';
  pending = readDocument(pack, relPath).then(
    function (doc) {
      pendingChunks.delete(key);
      if (!doc || typeof doc !== 'object' || Array.isArray(doc)) {
        throw LoadError('文档格式错误: ' + relPath);
      }
      chunkCache[key] = doc;
      return doc;
    },
    function (err) {
      pendingChunks.delete(key);
      throw err;
    }
  );
  pendingChunks.set(key, pending);
  return pending;
}

function readMapDetail(mid, pack) {
  pack = packId(pack);
  var id = Number(mid);
  var bucket = bucketOf(id);
  var key = pack + '_' + bucket;
  var doc = Object.prototype.hasOwnProperty.call(chunkCache, key) ? chunkCache[key] : null;
  var ready = doc ? Promise.resolve(doc) : readBucket(pack, bucket, key);
  return ready.then(function (bucketDoc) {
    var name = String(id);
    return Object.prototype.hasOwnProperty.call(bucketDoc, name) ? bucketDoc[name] : undefined;
  });
}

function getBlobUrl(relPath, mime) {
  if (!relPath) return Promise.resolve('');
  relPath = String(relPath);
  if (isHosted) return Promise.resolve(assetUrl(relPath));
  if (blobUrlCache.has(relPath)) return Promise.resolve(blobUrlCache.get(relPath));
  var pending = pendingBlobs.get(relPath);
  if (pending) return pending;
  pending = fetchPackFile(relPath).then(
    function (bytes) {
      pendingBlobs.delete(relPath);
      var url = URL.createObjectURL(new Blob([bytes], { type: mime || 'application/octet-stream' }));
      blobUrlCache.set(relPath, url);
      return url;
    },
    function (err) {
      pendingBlobs.delete(relPath);
      throw err;
    }
  );
  pendingBlobs.set(relPath, pending);
  return pending;
}

function clearCache() {
  blobUrlCache.forEach(function (url) {
    URL.revokeObjectURL(url);
  });
  blobUrlCache.clear();
}

export var QZPackLoader = {
  loadPackIndex: loadPackIndex,
  loadMapDetail: readMapDetail,
  getBlobUrl: getBlobUrl,
  clearCache: clearCache,
};
Object.defineProperty(QZPackLoader, 'isHosted', { value: isHosted, enumerable: true });
