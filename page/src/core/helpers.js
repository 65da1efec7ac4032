// Helpers for every part: element lookup, escaping for markup, plain text, and the coordinate texts of records.

export function $(id) {
  return document.getElementById(id);
}

var ESC_CHARS = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }; // markup escapes

// Text as markup; missing values, false, 0 and '' give nothing.
export function esc(v) {
  if (v === undefined || v === null || v === false || v === 0 || v === '') return '';
  return String(v).replace(/[&<>"']/g, function (c) {
    return ESC_CHARS[c];
  });
}

// Numbers from records (coordinates, levels, counts) as markup: 0 must read "0", not "".
export function escNum(v) {
  return typeof v === 'number' ? String(v) : esc(v);
}

// Plain text for textContent, title and alerts.
export function str(v) {
  return v === undefined || v === null ? '' : String(v);
}

// Flags: docs/pack-format.md#general-rules
export function flag(v) {
  return !!v;
}

// Display rounding: nearest integer, halves upwards.
export function roundHalfUp(v) {
  return Math.floor(v + 0.5);
}

export function list(v) {
  return Array.isArray(v) ? v : [];
}

// Records of one kind, skipping anything that is not an object.
export function records(v) {
  return list(v).filter(function (r) {
    return r !== null && typeof r === 'object';
  });
}

// "(x,y)" as markup, for pin labels and ranges.
export function xy(x, y) {
  return '(' + escNum(x) + ',' + escNum(y) + ')';
}

// "(x,y)" as plain text, for tooltips.
export function xyText(x, y) {
  return '(' + str(x) + ',' + str(y) + ')';
}

// "(x, y)" as markup, for the drawer's wider rows.
export function xyWide(x, y) {
  return '(' + escNum(x) + ', ' + escNum(y) + ')';
}

// A monster's level, or its range when it has one: "3" or "2-5".
export function levelText(mon, sep) {
  return escNum(mon.lv1) + (mon.lv2 > mon.lv1 ? sep + escNum(mon.lv2) : '');
}

// A modal dialog's element, hidden until shown, named by the element whose id is labelId.
export function modalDialog(id, labelId) {
  var el = document.createElement('div');
  el.id = id;
  el.hidden = true;
  el.setAttribute('role', 'dialog');
  el.setAttribute('aria-modal', 'true');
  el.setAttribute('aria-labelledby', labelId);
  return el;
}
