// Names shared by more than one map of the index: rows of such maps say which one they are (the id, the
// pack, the category), since their names alone do not.

import { str } from '../core/helpers.js';
import { INDEX } from './map-index.js';

var counts = null; // name -> number of maps, for the INDEX it was counted from

function countsNow() {
  if (!counts || counts.of !== INDEX || counts.size !== INDEX.length) {
    var c = Object.create(null);
    for (var i = 0; i < INDEX.length; i++) {
      var n = str(INDEX[i].n);
      c[n] = (c[n] || 0) + 1;
    }
    counts = { of: INDEX, size: INDEX.length, names: c };
  }
  return counts.names;
}

export function nameIsShared(name) {
  return (countsNow()[str(name)] || 0) > 1;
}

// What tells a map apart from its namesakes: "#id · pack60".
export function mapTellsApart(id, pack) {
  return '#' + id + ' · pack' + (pack || '30');
}
