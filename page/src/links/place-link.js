// Links to a place, kelvarin:map/{id} with ?x={x}&y={y} in game coordinates: made for copying, and read from
// the page's address. The host parses a link it is given and hands the page its detail ({link, map, x?, y?} or
// {link, error}); the page's address carries one as #link=<the detail, encoded> (how the host starts the
// window on a link) or, written by hand in a plain browser, as #map/{id} or #map/{id}?x={x}&y={y}.

var INT32_MIN = -2147483648;
var INT32_MAX = 2147483647;
var BAD_FORM = '链接不是 kelvarin:map/{编号} 的形式';
var BAD_MAP = '链接中的地图编号无效';
var BAD_PLACE = '链接中的坐标无效，应为 ?x={x}&y={y}';

// The link to game coordinate (x, y) of map mapId; without a finite pair, to the map alone.
export function placeLink(mapId, x, y) {
  var link = 'kelvarin:map/' + mapId;
  if (isFinite(x) && isFinite(y) && x !== null && y !== null) link += '?x=' + Math.round(x) + '&y=' + Math.round(y);
  return link;
}

function int32(text, signed) {
  if (!(signed ? /^-?[0-9]+$/ : /^[0-9]+$/).test(text)) return null;
  var n = Number(text);
  return n >= INT32_MIN && n <= INT32_MAX ? n : null;
}

// The detail of "map/{id}[?x={x}&y={y}]" (the part after "kelvarin:" or "#"), checked as the host checks it.
export function parseMapPath(path, link) {
  var m = /^map\/([^?]*)(?:\?(.*))?$/.exec(path);
  if (!m) return { link: link, error: BAD_FORM };
  var id = int32(m[1], false);
  if (id === null) return { link: link, error: BAD_MAP };
  if (m[2] === undefined) return { link: link, map: id };
  var q = {};
  m[2].split('&').forEach(function (part) {
    var eq = part.indexOf('=');
    if (eq > 0) q[part.slice(0, eq)] = part.slice(eq + 1);
  });
  var x = typeof q.x === 'string' ? int32(q.x, true) : null;
  var y = typeof q.y === 'string' ? int32(q.y, true) : null;
  if (x === null || y === null) return { link: link, error: BAD_PLACE };
  return { link: link, map: id, x: x, y: y };
}

// The link the address carries, as a detail; null when it holds none (a plain map id, or nothing).
export function linkInAddress(hash) {
  hash = String(hash || '').replace(/^#/, '');
  if (hash.indexOf('link=') === 0) {
    try {
      return checkedDetail(JSON.parse(decodeURIComponent(hash.slice(5))));
    } catch (e) {
      return { link: hash, error: BAD_FORM };
    }
  }
  if (hash.indexOf('map/') === 0) {
    var path;
    try {
      path = decodeURIComponent(hash);
    } catch (e) {
      path = hash;
    }
    return parseMapPath(path, 'kelvarin:' + path);
  }
  return null;
}

// A detail from elsewhere (the host's event, the address): its members as the page uses them, or an error.
export function checkedDetail(d) {
  if (!d || typeof d !== 'object') return { link: '', error: BAD_FORM };
  var link = typeof d.link === 'string' ? d.link : '';
  if (typeof d.error === 'string') return { link: link, error: d.error };
  if (!Number.isInteger(d.map)) return { link: link, error: BAD_MAP };
  var hasX = d.x !== undefined && d.x !== null;
  var hasY = d.y !== undefined && d.y !== null;
  if (!hasX && !hasY) return { link: link, map: d.map };
  if (!Number.isInteger(d.x) || !Number.isInteger(d.y)) return { link: link, error: BAD_PLACE };
  return { link: link, map: d.map, x: d.x, y: d.y };
}
