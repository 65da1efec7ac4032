// A world without packs: instead of a title that says "loading" for ever, the map area says that no packs
// were found and, hosted, in which folder to put them (the host names it in its not-found message).

var NOT_FOUND_PREFIX = '未找到文件'; // the host's rejection when no pack root holds the file

function dataDirOf(err) {
  var m = /\(data_dir=(.*)\)\s*$/.exec(str(err));
  return m ? m[1] : '';
}

function isNotFound(err) {
  var text = str(err);
  return !err || text.indexOf(NOT_FOUND_PREFIX) === 0 || /\((404|403)\)$/.test(text);
}

// err: the failure that stopped the index reads, if any.
function showEmptyWorld(err) {
  var box = document.createElement('div');
  box.id = 'empty-world';
  box.setAttribute('role', 'status');
  var dir = dataDirOf(err);
  var where = dir
    ? '请将 pack30 与 pack60 放入: <code>' + esc(dir) + '</code>'
    : '请将 pack30 与 pack60 放在本页所在的文件夹中。';
  var html = '<div class="ew-title">未找到地图包。</div><div>' + where + '</div>';
  if (!isNotFound(err)) html += '<div class="ew-detail">地图索引无法读取: ' + esc(str(err)) + '</div>';
  box.innerHTML = html;
  viewportEl.appendChild(box);
  setTitle('未找到地图包');
}
