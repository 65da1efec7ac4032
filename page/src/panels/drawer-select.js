// Drawer text can be selected and copied (a gate's coordinates, an NPC's name): a press that moved, or a click
// that ends with text selected in the drawer, is a selection, not a click on its row.

import { drBodyEl } from '../core/dom.js';

var DRAG_SLOP_PX = 4; // a press that moves less than this is still a click

var pressAt = null; // where the last primary press in the drawer began, and the text selected then

function selectedText() {
  var sel = window.getSelection();
  return sel && !sel.isCollapsed && drBodyEl.contains(sel.anchorNode) ? String(sel).trim() : '';
}

drBodyEl.addEventListener('mousedown', function (ev) {
  pressAt = ev.button === 0 ? { x: ev.clientX, y: ev.clientY, text: selectedText() } : null;
});

function selectsText(ev) {
  // Clicks from the keyboard or a script (Enter on a row) carry no press and no count.
  if (!ev.detail) return false;
  var moved = pressAt && Math.max(Math.abs(ev.clientX - pressAt.x), Math.abs(ev.clientY - pressAt.y)) >= DRAG_SLOP_PX;
  if (moved) return true;
  // A click inside an earlier selection still sees it (the engine lets it go after the click): only a
  // selection this press made counts.
  var text = selectedText();
  return text !== '' && (!pressAt || text !== pressAt.text);
}

// Capturing, so the row's own handler never sees a selection's click.
drBodyEl.addEventListener(
  'click',
  function (ev) {
    var sel = selectsText(ev);
    pressAt = null;
    if (!sel) return;
    ev.stopPropagation();
    ev.preventDefault();
  },
  true
);
