// The pins' markup: one builder per kind of record, the pins' counter-scale, and what a click on a gate or a
// dungeon entrance does.

import { pinsEl } from '../core/dom.js';
import { esc, flag, levelText, records, str, xy, xyText } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';
import { zoneCentre } from '../core/pack-rules.js';
import { hydrateIcons, iconImg } from '../map/map-index.js';
import { pinScaleText } from '../view/view-maths.js';

// What a pin asks of the areas above it, given by them at start: opening a map (navigation) and whether a gate
// or entrance is the route's next step (the route).
var pinActions = {
  openMap: function () {},
  isRouteNext: function () {
    return false;
  },
};

export function setPinActions(a) {
  Object.assign(pinActions, a);
}

var pinDecorator = null; // (node, layer key, record): the player's marks on a pin, given by them at start

export function setPinDecorator(fn) {
  pinDecorator = fn;
}

var pinSText = ''; // --pin-s as written
export var pinS = 1; // --pin-s as a number

// Pins keep a readable size at every zoom.
onMapEvent('view changed', function (v) {
  scalePins(v.scale);
});

export function scalePins(s) {
  var text = pinScaleText(s);
  // Rewriting an unchanged property would still restyle every pin on each pan frame.
  if (text !== pinSText) {
    pinSText = text;
    pinS = Number(text);
    pinsEl.style.setProperty('--pin-s', text);
  }
}

function gateOpener(w) {
  return function (ev) {
    ev.stopPropagation();
    if (flag(w.has)) pinActions.openMap(w.to, true, [w.tx, w.ty]);
    else alert('目标地图 ' + str(w.name) + ' (#' + str(w.to) + ') 为空或无底图');
  };
}

function dungeonOpener(d) {
  return function (ev) {
    ev.stopPropagation();
    pinActions.openMap(d.to, true);
  };
}

// Each builder gives {at: [x, y], cls, title, body, click}.
var PIN_BUILDERS = {
  warps: function (w) {
    return {
      at: [w.x, w.y], cls: 'pin-warp' + (pinActions.isRouteNext('gate', w) ? ' route-next' : ''),
      title: '点击进入 ' + str(w.name) + ' ' + xyText(w.tx, w.ty),
      body: '<div class="pin-lbl">🚪 ' + esc(w.name) + ' ' + xy(w.x, w.y) + '</div>',
      click: gateOpener(w),
    };
  },
  npcs: function (n) {
    return {
      at: [n.x, n.y], cls: 'pin-npc',
      body: iconImg('sp', n.a) + '<div class="pin-lbl">' + esc(n.n) + ' ' + xy(n.x, n.y) + '</div>',
    };
  },
  enc: function (z) {
    var c = zoneCentre(z);
    var mons = records(z.m);
    var names = mons.slice(0, 2).map(function (m) {
      return esc(m.n) + '(Lv' + levelText(m, '-') + ')';
    });
    var tip = '遇敌区 ' + xyText(z.x1, z.y1) + '~' + xyText(z.x2, z.y2);
    mons.forEach(function (m) {
      tip += '\n' + str(m.n) + ' Lv' + str(m.lv1) + '~' + str(m.lv2);
    });
    return {
      at: c, cls: 'pin-enc' + (flag(z.lv1) ? ' lv1' : ''), title: tip,
      body:
        '<div class="pin-lbl">' + iconImg('pin-ico', mons.length ? mons[0].a : '') + (flag(z.lv1) ? '⭐1级 ' : '') +
        names.join('、') + (mons.length > 2 ? '等' + mons.length + '种' : '') + ' ' + xy(c[0], c[1]) + '</div>',
    };
  },
  gath: function (z) {
    var c = zoneCentre(z);
    var items = records(z.it);
    var names = items.slice(0, 2).map(function (it) {
      return esc(it.n);
    });
    return {
      at: c, cls: 'pin-gath',
      title: str(z.t) + '区 ' + xyText(z.x1, z.y1) + '~' + xyText(z.x2, z.y2) + '\n产出: ' +
        items.map(function (it) { return str(it.n); }).join(', '),
      body:
        '<div class="pin-lbl">' + iconImg('pin-ico', items.length ? items[0].i : '') + esc(z.t) + ': ' +
        names.join('/') + ' ' + xy(c[0], c[1]) + '</div>',
    };
  },
  dung: function (d) {
    return {
      at: [d.x, d.y], cls: 'pin-dung' + (pinActions.isRouteNext('dungeon', d) ? ' route-next' : ''),
      title: '随机迷宫: ' + str(d.n) + ' (' + str(d.fl) + ')' + (d.tn ? ' → 出口/底层: ' + str(d.tn) : ''),
      body: '<div class="pin-lbl">🌀 ' + esc(d.n) + ' [' + esc(d.fl) + '] ' + xy(d.x, d.y) + '</div>',
      click: flag(d.has) ? dungeonOpener(d) : null,
    };
  },
};

// The same labels as plain text, for pins drawn on a canvas: a label's text reads as the DOM label's does
// (esc leaves out the same empty values; numbers are written as escNum writes them), its icon and the NPC's
// sprite as picture paths.
function plain(v) {
  return v === undefined || v === null || v === false || v === 0 || v === '' ? '' : String(v);
}

function plainNum(v) {
  return typeof v === 'number' ? String(v) : plain(v);
}

function plainXy(x, y) {
  return '(' + plainNum(x) + ',' + plainNum(y) + ')';
}

var PIN_LABELS = {
  warps: function (w) {
    return { text: '🚪 ' + plain(w.name) + ' ' + plainXy(w.x, w.y) };
  },
  npcs: function (n) {
    return { text: plain(n.n) + ' ' + plainXy(n.x, n.y), sprite: n.a };
  },
  enc: function (z) {
    var c = zoneCentre(z);
    var mons = records(z.m);
    var names = mons.slice(0, 2).map(function (m) {
      return plain(m.n) + '(Lv' + plainNum(m.lv1) + (m.lv2 > m.lv1 ? '-' + plainNum(m.lv2) : '') + ')';
    });
    return {
      icon: mons.length ? mons[0].a : '',
      text: (flag(z.lv1) ? '⭐1级 ' : '') + names.join('、') + (mons.length > 2 ? '等' + mons.length + '种' : '') + ' ' + plainXy(c[0], c[1]),
    };
  },
  gath: function (z) {
    var c = zoneCentre(z);
    var items = records(z.it);
    var names = items.slice(0, 2).map(function (it) {
      return plain(it.n);
    });
    return { icon: items.length ? items[0].i : '', text: plain(z.t) + ': ' + names.join('/') + ' ' + plainXy(c[0], c[1]) };
  },
  dung: function (d) {
    return { text: '🌀 ' + plain(d.n) + ' [' + plain(d.fl) + '] ' + plainXy(d.x, d.y) };
  },
};

// A pin as the canvas layer draws it (pins/dense/layer.js), at image point p.
export function densePin(key, r, p) {
  var pin = PIN_BUILDERS[key](r);
  var label = PIN_LABELS[key](r);
  return {
    kind: key, x: p[0], y: p[1], text: label.text, icon: label.icon || '', sprite: label.sprite || '',
    lv1: key === 'enc' && flag(r.lv1), title: pin.title, open: pin.click || null,
    routeNext: / route-next/.test(pin.cls),
  };
}

// Where each kind of record stands: what its builder gives as `at`, without building it.
export function pinPoint(key, r) {
  return key === 'enc' || key === 'gath' ? zoneCentre(r) : [r.x, r.y];
}

function pinMarkup(key, r, p) {
  var pin = PIN_BUILDERS[key](r);
  return {
    html:
      '<div class="pin ' + pin.cls + '" style="left:' + p[0] + 'px;top:' + p[1] + 'px"' +
      (pin.title !== undefined ? ' title="' + esc(pin.title) + '"' : '') + '>' + pin.body + '<div class="pin-dot"></div></div>',
    click: pin.click || null,
  };
}

// Pins made from markup, in order, with their click handlers; the icons of standalone mode asked for.
export function makePins(list) {
  var box = document.createElement('div');
  var marks = list.map(function (pin) {
    return pinMarkup(pin.key, pin.r, pin.p);
  });
  box.innerHTML = marks.map(function (m) { return m.html; }).join('');
  var nodes = Array.prototype.slice.call(box.children);
  for (var i = 0; i < nodes.length; i++) {
    if (marks[i].click) nodes[i].onclick = marks[i].click;
    if (pinDecorator) pinDecorator(nodes[i], list[i].key, list[i].r);
  }
  hydrateIcons(box);
  return nodes;
}

