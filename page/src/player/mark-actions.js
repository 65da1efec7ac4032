// What the player does with marks, from the keys, the menu and the drawer's button, each saying what it did.

import { curMap, curMapId } from '../core/state.js';
import { addBookmark, entryOf, markEntry, marksAvailable, marksWritable } from './marks.js';
import { editNote } from './note-dialog.js';
import { showNotice } from './notice-bar.js';

var NOTICE_MS = 2500;

export function say(text, kind) {
  return showNotice(text, [], { timeoutMs: NOTICE_MS, kind: kind || 'info' });
}

function failed(what) {
  return function (err) {
    say(what + '失败: ' + String(err && err.message ? err.message : err), 'error');
  };
}

export function canMark() {
  return marksAvailable && marksWritable && !!curMap;
}

export function bookmarkHere(at) {
  if (!canMark()) return Promise.resolve(null);
  return addBookmark(at).then(function (b) {
    say('已添加书签: ' + b.title);
    return b;
  }, failed('添加书签'));
}

export function markOf(thing) {
  return curMap ? entryOf(curMapId, thing.id.kind, thing.id.key) : null;
}

export function toggleStar(thing) {
  var e = markOf(thing);
  return markEntry(thing, { starred: !(e && e.starred) }).catch(failed('加星标'));
}

export function toggleDone(thing) {
  var e = markOf(thing);
  var done = !(e && e.done);
  return markEntry(thing, { done: done }).then(function () {
    say((done ? '已标记完成: ' : '已取消完成: ') + thing.id.label);
  }, failed('标记完成'));
}

export function noteThing(thing) {
  var e = markOf(thing);
  return editNote(thing.id.label, e ? e.note : '').then(function (text) {
    if (text === null) return;
    return markEntry(thing, { note: text.trim() }).catch(failed('保存备注'));
  });
}
