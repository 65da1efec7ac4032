// The note of a pin or an entry: a small dialog with the text, saved with its button or Ctrl+Enter, left with
// Esc or "取消". The focus goes back where it was.

import { modalDialog } from '../core/helpers.js';

var dialogEl = null; // made when first asked for
var textEl = null;

function makeDialog() {
  dialogEl = modalDialog('note-dialog', 'note-title');
  dialogEl.innerHTML =
    '<div class="note-box"><h2 id="note-title">📝 备注</h2><div class="note-what"></div>' +
    '<textarea id="note-text" rows="5" maxlength="5000" placeholder="写点什么（只保存在本机）"></textarea>' +
    '<div class="note-btns"><button id="note-save" class="pn-act">保存</button><button id="note-cancel" class="pn-act">取消</button></div></div>';
  document.body.appendChild(dialogEl);
  textEl = dialogEl.querySelector('#note-text');
  dialogEl.querySelector('#note-save').onclick = function () {
    finish(textEl.value);
  };
  dialogEl.querySelector('#note-cancel').onclick = function () {
    finish(null);
  };
  dialogEl.addEventListener('keydown', function (ev) {
    ev.stopPropagation(); // typing stays typing
    if (ev.key === 'Escape') {
      ev.preventDefault();
      finish(null);
    } else if (ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) {
      ev.preventDefault();
      finish(textEl.value);
    }
  });
  dialogEl.onclick = function (ev) {
    if (ev.target === dialogEl) finish(null);
  };
}

var pending = null; // {resolve, returnTo}

export function noteDialogOpen() {
  return !!dialogEl && !dialogEl.hidden;
}

// Resolves with the text written, or null when left without saving.
export function editNote(what, text) {
  if (pending) finish(null);
  if (!dialogEl) makeDialog();
  dialogEl.querySelector('.note-what').textContent = what;
  textEl.value = text || '';
  dialogEl.hidden = false;
  var active = document.activeElement;
  return new Promise(function (resolve) {
    pending = { resolve: resolve, returnTo: active && active !== document.body ? active : null };
    textEl.focus();
  });
}

function finish(value) {
  var p = pending;
  pending = null;
  dialogEl.hidden = true;
  if (!p) return;
  if (p.returnTo && p.returnTo.isConnected) p.returnTo.focus({ preventScroll: true });
  p.resolve(value);
}
