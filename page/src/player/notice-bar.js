// Short notices over the top of the map: the offer to go back to the last place, what the player's database
// said at start, what a copy or an export did. Each has its text, its buttons and a close button.

import { noticeAreaEl } from '../panels/notice-area.js';

var barEl = document.createElement('div');
barEl.id = 'player-notices';
barEl.setAttribute('role', 'status');
noticeAreaEl.appendChild(barEl);

// actions: [{label, run, key?}]; a notice with timeoutMs goes by itself. Gives {el, close()}.
export function showNotice(text, actions, opts) {
  opts = opts || {};
  var el = document.createElement('div');
  el.className = 'player-notice' + (opts.kind ? ' pn-' + opts.kind : '');
  if (opts.id) el.id = opts.id;
  var t = document.createElement('span');
  t.className = 'pn-text';
  t.textContent = text;
  el.appendChild(t);
  var handle = {
    el: el,
    close: function () {
      if (el.parentNode) el.parentNode.removeChild(el);
    },
  };
  (actions || []).forEach(function (a) {
    var b = document.createElement('button');
    b.className = 'pn-act';
    b.textContent = a.label;
    if (a.key) {
      b.setAttribute('aria-keyshortcuts', a.key);
      var k = document.createElement('kbd');
      k.textContent = a.key;
      b.appendChild(k);
    }
    b.onclick = function () {
      handle.close();
      a.run();
    };
    el.appendChild(b);
  });
  var x = document.createElement('button');
  x.className = 'pn-close close-panel-btn';
  x.setAttribute('aria-label', '关闭提示');
  x.textContent = '✕';
  x.onclick = handle.close;
  el.appendChild(x);
  barEl.appendChild(el);
  if (opts.timeoutMs) setTimeout(handle.close, opts.timeoutMs);
  return handle;
}
