// Start: both pack indexes merged, then the map in the location hash (else 1000, else the first) opened.

async function boot() {
  try {
    mergePackIndex(await QZPackLoader.loadPackIndex('30'));
    mergePackIndex(await QZPackLoader.loadPackIndex('60'));
  } catch (err) {
    console.warn('加载地图索引失败:', err);
  }
  if (!INDEX.length) return;
  var h = Number(location.hash.replace(/^#/, ''));
  var id = !h ? 1000 : h;
  openMap(hasEntry(id) ? id : INDEX[0].id, false);
}

Object.keys(inputHandlers).forEach(function (name) {
  inputHandlers[name].enable();
});
applyTransform();
boot();
