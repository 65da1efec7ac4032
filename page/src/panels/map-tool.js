// A button of the row over the map (beside the zoom buttons): its key in the tooltip and for assistive tools.
// A click on it is not the map's.

import { $ } from '../core/helpers.js';

export function addMapTool(id, text, title, key, onPress) {
  var btn = document.createElement('button');
  btn.id = id;
  btn.textContent = text;
  btn.title = title;
  btn.setAttribute('aria-keyshortcuts', key);
  btn.onclick = function (ev) {
    ev.stopPropagation();
    onPress();
  };
  $('zoom-ctl').appendChild(btn);
  return btn;
}
