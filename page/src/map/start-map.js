// The first map, asked for early. Once pack "30" is merged the first map is settled whenever pack "30" lists
// the map the address names (an id merged first keeps its entry), so its record and the host's word on its
// pyramid are asked for while boot still reads pack "60".

import { linkInAddress } from '../links/place-link.js';
import { hasEntry, readMapAhead } from './map-index.js';
import { askPyramidAhead } from '../tiles/map-pyramid.js';

// The id a plain address names (#1200), else 1000 (no hash, zero or unreadable).
export function hashMapId() {
  var h = Number(location.hash.replace(/^#/, ''));
  return !h ? 1000 : h;
}

export function readStartMapAhead() {
  if (linkInAddress(location.hash)) return; // a link picks its own map
  var id = hashMapId();
  if (!hasEntry(id)) return;
  readMapAhead(id).then(
    function (rec) {
      if (rec && typeof rec === 'object') askPyramidAhead(rec.img);
    },
    function () {}
  );
}
