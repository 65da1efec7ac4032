// The player's own data, kept by the host in its database (hosted mode only): the commands, whether the store
// can be used at all, and what it said at start (a damaged file moved aside, a newer one opened read-only).
// A standalone page has no store: its last place, bookmarks and marks are not offered.

import { invoke, isHosted } from '../bridge.js';

export var playerHosted = isHosted;
export var storeWritable = false; // known after storeReady
var readyPromise = null;

// Resolves with the host's notice answer, or null when there is no store (standalone, or a host without the
// commands); never rejects.
export function storeReady() {
  if (!readyPromise) {
    readyPromise = !isHosted
      ? Promise.resolve(null)
      : invoke('player_notice', {}).then(
        function (a) {
          if (!a || typeof a !== 'object') return null;
          storeWritable = !!a.available && !!a.writable;
          return a;
        },
        function () {
          return null;
        }
      );
  }
  return readyPromise;
}

export function playerInvoke(name, args) {
  return invoke(name, args);
}
