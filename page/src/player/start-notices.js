// What the player's database said at start (a damaged file moved aside, a newer one opened read-only, none to
// be had), shown once over the map.

import { showNotice } from './notice-bar.js';
import { storeReady } from './store.js';

storeReady().then(function (a) {
  if (!a) return;
  (Array.isArray(a.notices) ? a.notices : []).forEach(function (n) {
    if (n && typeof n.message === 'string' && n.message) showNotice(n.message, [], { kind: 'db-' + String(n.kind) });
  });
});
