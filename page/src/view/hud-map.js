// The HUD names the map shown: an opened map drops the last map's reading, and once its picture is in, the
// pointer's last place is read on it (the hint stays when that place is off the picture).

import { onMapEvent } from '../core/map-events.js';
import { lastPointer, resetHud, showHudAt } from './hud-focus.js';

onMapEvent('map opened', function () {
  resetHud();
});

onMapEvent('picture arrived', function (e) {
  if (e.isCurrent() && lastPointer) showHudAt(lastPointer.x, lastPointer.y);
});
