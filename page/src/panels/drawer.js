// The detail drawer: one tab per kind of record, rows that focus a place or open a map, and its button.

import { drBodyEl, drawerEl, sidebarEl } from '../core/dom.js';
import { $, esc, flag, levelText, records, xy, xyWide } from '../core/helpers.js';
import { onMapEvent } from '../core/map-events.js';
import { zoneCentre } from '../core/pack-rules.js';
import { curMap } from '../core/state.js';
import { hydrateIcons, iconImg } from '../map/map-index.js';
import { openMap } from '../map/navigation.js';
import { DRAWER_CHUNK, DRAWER_ROW_GUESS, decorateRow, drawerRows, forgetDrawerChunks, watchDrawerChunks } from './drawer-rows.js';
import { isMobile, syncBackdrop } from './frame.js';
import { focusGameCoord } from '../view/hud-focus.js';

export var curTab = 'warps';

function drItem(pic, name, sub, tag) {
  return (
    '<div class="dr-item">' + pic + '<div class="dr-info"><div class="dr-name">' + name + '</div><div class="dr-sub">' +
    sub + '</div></div>' + (tag ? '<span class="jump-tag">' + tag + '</span>' : '') + '</div>'
  );
}

// Each section: {title, empty (null: leave the section out when empty), items: its records, row(item): {html, click}}.
var DRAWER_TABS = {
  warps: function (m) {
    var secs = [
      {
        title: '出口 / 门 / 楼梯', kind: 'warps', empty: '此地图无固定传送门',
        items: records(m.warps),
        row: function (w) {
          var has = flag(w.has);
          return {
            html: drItem('', '🚪 ' + esc(w.name), '坐标 ' + xyWide(w.x, w.y) + ' → ' + xyWide(w.tx, w.ty), has ? '进入 →' : ''),
            click: has
              ? function () { openMap(w.to, true, [w.tx, w.ty]); }
              : function () { focusGameCoord(w.x, w.y, 1); },
          };
        },
      },
    ];
    secs.push({
      title: '从哪些地图可到达这里', kind: 'inw', empty: null,
      items: records(m.inw),
      row: function (r) {
        return {
          html: drItem('', '↩️ ' + esc(r.name), '入口坐标 ' + xyWide(r.fx, r.fy), '前往'),
          click: function () { openMap(r.from, true, [r.fx, r.fy]); },
        };
      },
    });
    return secs;
  },
  npcs: function (m) {
    return [
      {
        title: '地图 NPC', kind: 'npcs', empty: '此地图无固定 NPC',
        items: records(m.npcs),
        row: function (n) {
          return {
            html: drItem(iconImg('', n.a), esc(n.n), '坐标 ' + xyWide(n.x, n.y), ''),
            click: function () { focusGameCoord(n.x, n.y, 1); },
          };
        },
      },
    ];
  },
  enc: function (m) {
    return [
      {
        title: '遇敌区与怪物分布', kind: 'enc', empty: '此地图为安全区（无遇敌）',
        items: records(m.enc),
        row: function (z) {
          var mons = records(z.m);
          var names = mons.map(function (mon) {
            return esc(mon.n) + ' Lv' + levelText(mon, '-');
          });
          var c = zoneCentre(z);
          return {
            html: drItem(
              iconImg('', mons.length ? mons[0].a : ''), (flag(z.lv1) ? '⭐ ' : '') + names.join('、'),
              '范围 ' + xy(z.x1, z.y1) + '~' + xy(z.x2, z.y2), ''
            ),
            click: function () { focusGameCoord(c[0], c[1], 0.9); },
          };
        },
      },
    ];
  },
  gath: function (m) {
    return [
      {
        title: '采集点', kind: 'gath', empty: '此地图无采集点',
        items: records(m.gath),
        row: function (z) {
          var items = records(z.it);
          var c = zoneCentre(z);
          return {
            html: drItem(
              iconImg('', items.length ? items[0].i : ''),
              '[' + esc(z.t) + '] ' + items.map(function (it) { return esc(it.n); }).join(' / '),
              '范围 ' + xy(z.x1, z.y1) + '~' + xy(z.x2, z.y2), ''
            ),
            click: function () { focusGameCoord(c[0], c[1], 0.9); },
          };
        },
      },
      {
        title: '随机迷宫入口', kind: 'dung', empty: '此地图无随机迷宫入口',
        items: records(m.dung),
        row: function (d) {
          var has = flag(d.has);
          return {
            html: drItem('', '🌀 ' + esc(d.n) + ' (' + esc(d.fl) + ')', '入口 ' + xy(d.x, d.y) + (d.tn ? ' · 底层/出口: ' + esc(d.tn) : ''), has ? '看底层' : ''),
            click: has
              ? function () { openMap(d.to, true); }
              : function () { focusGameCoord(d.x, d.y, 1); },
          };
        },
      },
    ];
  },
};

onMapEvent('map opened', function () {
  renderDrawer();
});

export function renderDrawer() {
  forgetDrawerChunks();
  drBodyEl.textContent = '';
  if (!curMap) return;
  var build = DRAWER_TABS[curTab];
  if (!build) return;
  var html = '';
  var chunks = [];
  build(curMap).forEach(function (sec) {
    var n = sec.items.length;
    if (!n && sec.empty === null) return;
    html += '<div class="dr-sec"><div class="dr-sec-t">' + sec.title + ' (' + n + ')</div>';
    if (!n) html += '<div class="dr-sub">' + sec.empty + '</div>';
    // The first rows at once; the rest as they scroll into view.
    for (var i = 0; i < n; i += DRAWER_CHUNK) {
      var chunk = { sec: sec, from: i, to: Math.min(n, i + DRAWER_CHUNK) };
      if (i === 0) {
        html += drawerRows(chunk).html;
        chunk.built = true;
      } else {
        html += '<div class="dr-later" data-chunk="' + chunks.length + '" style="height:' + (chunk.to - chunk.from) * DRAWER_ROW_GUESS + 'px"></div>';
      }
      chunks.push(chunk);
    }
    html += '</div>';
  });
  drBodyEl.innerHTML = html;
  var built = [];
  chunks.forEach(function (c) {
    if (c.built) for (var j = 0; j < c.clicks.length; j++) built.push({ click: c.clicks[j], sec: c.sec, rec: c.recs[j] });
  });
  var items = drBodyEl.querySelectorAll('.dr-item');
  for (var i = 0; i < items.length && i < built.length; i++) {
    items[i].onclick = built[i].click;
    decorateRow(items[i], built[i].sec, built[i].rec);
  }
  hydrateIcons(drBodyEl);
  watchDrawerChunks(chunks);
}

Array.prototype.forEach.call(document.querySelectorAll('.dr-tab'), function (tab, _i, tabs) {
  tab.onclick = function () {
    Array.prototype.forEach.call(tabs, function (t) {
      t.classList.remove('active');
    });
    tab.classList.add('active');
    curTab = tab.getAttribute('data-t');
    renderDrawer();
  };
});

$('btn-drawer').onclick = function () {
  if (isMobile()) sidebarEl.classList.remove('open');
  drawerEl.classList.toggle('collapsed');
  syncBackdrop();
};
