// Start: both pack indexes merged, then the link in the location hash, or the map it names (else 1000, else
// the first), opened.

import { QZPackLoader } from './core/pack-loader.js';
import { inputHandlers } from './input/input.js';
import { openLinkAtStart, startDone } from './links/link-open.js';
import { INDEX, hasEntry, mergePackIndex } from './map/map-index.js';
import { openMap } from './map/navigation.js';
import { hashMapId, readStartMapAhead } from './map/start-map.js';
import { showEmptyWorld } from './panels/empty-world.js';
import { applyTransform } from './view/view.js';

// Every part, in the order the page has always run them; then the published names.
import './core/helpers.js';
import './core/after-paint.js';
import './bridge.js';
import './core/pack-loader.js';
import './core/pack-rules.js';
import './view/view-maths.js';
import './core/state.js';
import './view/view.js';
import './view/painting.js';
import './view/drawing.js';
import './tiles/tile-maths.js';
import './tiles/tile-cache.js';
import './tiles/tiled-drawing.js';
import './view/hud-focus.js';
import './view/hud-map.js';
import './input/input.js';
import './input/input-mouse.js';
import './input/input-wheel.js';
import './input/input-touch.js';
import './input/input-pinch.js';
import './view/zoom-buttons.js';
import './map/map-index.js';
import './map/map-names.js';
import './list/map-list.js';
import './map/map-notice.js';
import './pins/pin-culling.js';
import './pins/pins.js';
import './map/navigation.js';
import './map/start-map.js';
import './tiles/map-pyramid.js';
import './panels/drawer.js';
import './panels/drawer-rows.js';
import './panels/drawer-select.js';
import './world/world-status.js';
import './world/world-search.js';
import './world/world-route.js';
import './world/route-view.js';
import './music/music.js';
import './music/music-stall.js';
import './panels/frame.js';
import './panels/topbar-fit.js';
import './panels/a11y.js';
import './panels/help-overlay.js';
import './keys/keyboard.js';
import './keys/key-pan.js';
import './list/list-keys.js';
import './world/world-a11y.js';
import './panels/empty-world.js';
// Then what finds one's way on top of them.
import './map/forward-history.js';
import './view/minimap.js';
import './export/export-dialog.js';
import './player/store.js';
import './player/notice-bar.js';
import './player/start-notices.js';
import './player/last-place.js';
import './player/copy-text.js';
import './player/note-dialog.js';
import './player/marks.js';
import './player/mark-actions.js';
import './player/context-menu.js';
import './player/marks-panel.js';
import './player/notes-search.js';
import './player/player-keys.js';
import './globals.js';

async function boot() {
  var failure = null;
  try {
    mergePackIndex(await QZPackLoader.loadPackIndex('30'));
    var pack60 = QZPackLoader.loadPackIndex('60');
    readStartMapAhead();
    mergePackIndex(await pack60);
  } catch (err) {
    failure = err;
    console.warn('加载地图索引失败:', err);
  }
  if (!INDEX.length) {
    showEmptyWorld(failure);
    startDone();
    return;
  }
  if (!openLinkAtStart()) {
    var id = hashMapId();
    openMap(hasEntry(id) ? id : INDEX[0].id, false);
  }
  startDone();
}

Object.keys(inputHandlers).forEach(function (name) {
  inputHandlers[name].enable();
});
applyTransform();
boot();
