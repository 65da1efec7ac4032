// Text onto the clipboard: the asynchronous clipboard where the page may use it, else a selected text field
// copied the old way. Resolves with whether it worked.

export var lastCopied = ''; // what the page last put on the clipboard

function copyBySelection(text) {
  var field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.style.position = 'fixed';
  field.style.opacity = '0';
  document.body.appendChild(field);
  field.select();
  var ok = false;
  try {
    ok = document.execCommand('copy');
  } catch (e) {
    ok = false;
  }
  field.remove();
  return ok;
}

export function copyText(text) {
  lastCopied = text;
  var active = document.activeElement;
  var viaSelection = function () {
    var ok = copyBySelection(text);
    if (active && active.isConnected) active.focus({ preventScroll: true });
    return ok;
  };
  if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    return navigator.clipboard.writeText(text).then(
      function () {
        return true;
      },
      viaSelection
    );
  }
  return Promise.resolve(viaSelection());
}
