// The player's keys, where no text field has the focus: B bookmarks the view, K opens the panel of bookmarks
// and notes, R goes back to the last place while that is offered; Esc closes the panel.

import { ownsKeys } from '../keys/keyboard.js';
import { helpIsOpen } from '../panels/help-overlay.js';
import { takeOffer } from './last-place.js';
import { bookmarkHere } from './mark-actions.js';
import { closePanel, panelOpen, togglePanel } from './marks-panel.js';
import { marksAvailable } from './marks.js';
import { noteDialogOpen } from './note-dialog.js';

document.addEventListener('keydown', function (ev) {
  if (ev.defaultPrevented || ev.isComposing || helpIsOpen() || noteDialogOpen()) return;
  if (ev.key === 'Escape' && panelOpen()) {
    ev.preventDefault();
    closePanel();
    return;
  }
  if (ev.ctrlKey || ev.metaKey || ev.altKey || ownsKeys(document.activeElement)) return;
  var key = String(ev.key || '').toLowerCase();
  var done = false;
  if (key === 'r') done = takeOffer();
  else if (key === 'b' && marksAvailable) {
    bookmarkHere();
    done = true;
  } else if (key === 'k' && marksAvailable) {
    togglePanel();
    done = true;
  }
  if (done) ev.preventDefault();
});
