// A world without maps: instead of a title that says "loading" for ever, the map area says that no packs were
// found and where to put them (hosted, the host names the folder in its not-found message), or which read failed.

import { viewportEl } from '../core/dom.js';
import { esc, str } from '../core/helpers.js';
import { QZPackLoader } from '../core/pack-loader.js';
import { setTitle } from '../map/navigation.js';

var NOT_FOUND_PREFIX = '未找到文件'; // the host's rejection when no pack root holds the file

function dataDirOf(err) {
  var m = /\(data_dir=(.*)\)\s*$/.exec(str(err));
  return m ? m[1] : '';
}

function isNotFound(err) {
  var text = str(err);
  return !err || text.indexOf(NOT_FOUND_PREFIX) === 0 || /\((404|403)\)$/.test(text);
}

// A folder path that wraps only after its separators, never inside a folder's name.
function pathHtml(path) {
  return esc(path).replace(/([\\/])/g, '$1<wbr>');
}

function whereToPutPacks(err) {
  var dir = dataDirOf(err);
  if (dir) return '请将 pack30 与 pack60 放入: <code class="ew-path">' + pathHtml(dir) + '</code>';
  if (QZPackLoader.isHosted) return '请将 pack30 与 pack60 放入程序的数据文件夹。';
  return '请将 pack30 与 pack60 放在本页所在的文件夹中。';
}

var DEMO_HINT = '没有地图包？运行 <code>kelvarin-pack demo DIR</code> 可在文件夹 DIR 中生成一个演示世界。';

export var worldEmpty = false; // no map index: nothing to show or to search
var emptyHooks = [];

// fn runs once the page knows it has no maps.
export function whenWorldEmpty(fn) {
  if (worldEmpty) fn();
  else emptyHooks.push(fn);
}

// err: the failure that stopped the index reads, if any. A pack that is there but cannot be read is no
// missing pack: then the message says what failed instead.
export function showEmptyWorld(err) {
  var missing = isNotFound(err);
  var title = missing ? '未找到地图包' : '地图索引无法读取';
  var box = document.createElement('div');
  box.id = 'empty-world';
  box.setAttribute('role', 'status');
  box.innerHTML =
    '<div class="ew-title">' + title + '。</div>' +
    (missing ? '<div>' + whereToPutPacks(err) + '</div><div class="ew-demo">' + DEMO_HINT + '</div>' : '<div class="ew-detail">' + esc(str(err)) + '</div>');
  viewportEl.appendChild(box);
  setTitle(title);
  worldEmpty = true;
  emptyHooks.splice(0).forEach(function (fn) {
    fn();
  });
}
