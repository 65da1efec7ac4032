// The player's panel "书签与备注": bookmarks and marked entries grouped by map, searchable, each opening its
// place; the setting "启动时回到上次的位置"; export and import through the host's file dialogs; the drawer's
// bookmark button. Shown only where the player's database answers.

import { $, esc } from '../core/helpers.js';
import { curMap, curMapId } from '../core/state.js';
import { hasEntry } from '../map/map-index.js';
import { focusGameCoord } from '../view/hud-focus.js';
import { gameToImgPx, setView } from '../view/view.js';
import { viewportEl } from '../core/dom.js';
import { openMapThen, resumeOnStart, setResumeOnStart } from './last-place.js';
import { bookmarkHere, say } from './mark-actions.js';
import { deleteBookmark, deleteEntry, marksByMap, marksReady, marksWritable, reloadMarks, whenMarksChanged } from './marks.js';
import { playerInvoke } from './store.js';
import { addMapTool } from '../panels/map-tool.js';

var panelEl = document.createElement('section');
panelEl.id = 'marks-panel';
panelEl.hidden = true;
panelEl.setAttribute('role', 'dialog');
panelEl.setAttribute('aria-labelledby', 'marks-title');
panelEl.innerHTML =
  '<div class="mp-head"><h2 id="marks-title">⭐ 书签与备注</h2>' +
  '<button id="marks-close" class="close-panel-btn" aria-label="关闭书签与备注">✕</button></div>' +
  '<input id="marks-search" type="text" role="searchbox" aria-label="搜索书签与备注" placeholder="搜索书签、备注..." autocomplete="off" spellcheck="false">' +
  '<div id="marks-list" class="mp-list" role="list"></div>' +
  '<label class="mp-setting"><input id="resume-on-start" type="checkbox">启动时回到上次的位置</label>' +
  '<div class="mp-btns"><button id="marks-add" class="pn-act">🔖 为当前位置添加书签</button>' +
  '<button id="marks-export" class="pn-act">导出…</button><button id="marks-import" class="pn-act">导入…</button></div>';
viewportEl.appendChild(panelEl);

var listEl = $('marks-list');
var searchEl = $('marks-search');
var resumeEl = $('resume-on-start');
var shown = []; // the rows' marks, by index
var returnTo = null;

export function panelOpen() {
  return !panelEl.hidden;
}

export function togglePanel() {
  if (panelOpen()) closePanel();
  else openPanel();
}

export function openPanel() {
  if (panelOpen() || !document.documentElement.classList.contains('has-marks')) return;
  var active = document.activeElement;
  returnTo = active && active !== document.body ? active : null;
  panelEl.hidden = false;
  renderPanel();
  resumeOnStart().then(function (on) {
    resumeEl.checked = on;
  });
  searchEl.focus();
}

export function closePanel() {
  if (!panelOpen()) return;
  panelEl.hidden = true;
  var back = returnTo;
  returnTo = null;
  if (back && back.isConnected) back.focus({ preventScroll: true });
}

function rowHtml(kind, m, i) {
  var name = kind === 'bookmark' ? '🔖 ' + esc(m.title) : (m.starred ? '⭐ ' : '') + (m.done ? '✅ ' : '') + esc(m.label || m.key);
  var sub = kind === 'bookmark' ? '(' + m.x + ', ' + m.y + ') · ' + Math.round(m.scale * 100) + '%' :
    (m.x !== null && m.x !== undefined ? '(' + m.x + ', ' + m.y + ')' : '') + (m.done ? ' · 已完成' : '');
  return (
    '<div class="mp-row" role="listitem" tabindex="0" data-i="' + i + '"><div class="mp-info"><div class="mp-name">' + name +
    '</div>' + (m.note ? '<div class="mp-note">📝 ' + esc(m.note) + '</div>' : '') + '<div class="mp-sub">' + sub + '</div></div>' +
    (marksWritable ? '<button class="mp-del" aria-label="删除" title="删除">🗑</button>' : '') + '</div>'
  );
}

export function renderPanel() {
  if (!panelOpen()) return;
  var q = searchEl.value.trim().toLowerCase();
  var groups = marksByMap(q ? function (text) { return String(text).toLowerCase().indexOf(q) >= 0; } : null);
  shown = [];
  var html = '';
  groups.forEach(function (g) {
    html += '<div class="mp-group"><div class="mp-group-t">🗺️ ' + esc(g.name) + ' (' + (g.bookmarks.length + g.entries.length) + ')</div>';
    g.bookmarks.forEach(function (b) {
      html += rowHtml('bookmark', b, shown.length);
      shown.push({ kind: 'bookmark', m: b });
    });
    g.entries.forEach(function (e) {
      html += rowHtml('entry', e, shown.length);
      shown.push({ kind: 'entry', m: e });
    });
    html += '</div>';
  });
  if (!shown.length) html = '<div class="mp-empty">' + (q ? '没有匹配的书签或备注' : '还没有书签：按 B 为当前位置添加书签，或右键点击标记') + '</div>';
  listEl.innerHTML = html;
}

// Opens a bookmark's map at its place and scale, or an entry's map centred on it.
export function openMark(kind, m) {
  if (!hasEntry(m.map)) {
    say('未找到地图 #' + m.map, 'error');
    return;
  }
  var show = function () {
    if (kind === 'bookmark') {
      var p = gameToImgPx(m.x, m.y, curMap);
      var s = m.scale;
      if (isFinite(p[0]) && isFinite(p[1]) && s > 0) {
        setView({ scale: s, panX: viewportEl.clientWidth / 2 - p[0] * s, panY: viewportEl.clientHeight / 2 - p[1] * s });
      }
    }
    if (typeof m.x === 'number' && typeof m.y === 'number') focusGameCoord(m.x, m.y, kind === 'bookmark' ? 0 : 1);
  };
  if (curMap && curMapId === m.map) show();
  else openMapThen(m.map, show);
}

listEl.onclick = function (ev) {
  var t = ev.target;
  if (!(t instanceof Element)) return;
  var row = t.closest('.mp-row');
  var it = row && shown[Number(row.getAttribute('data-i'))];
  if (!it) return;
  if (t.closest('.mp-del')) {
    (it.kind === 'bookmark' ? deleteBookmark(it.m) : deleteEntry(it.m)).catch(function (err) {
      say('删除失败: ' + err, 'error');
    });
    return;
  }
  openMark(it.kind, it.m);
};
listEl.onkeydown = function (ev) {
  if (ev.key === 'Enter' && ev.target instanceof Element && ev.target.classList.contains('mp-row')) {
    ev.preventDefault();
    ev.target.click();
  }
};
searchEl.oninput = renderPanel;
panelEl.addEventListener('keydown', function (ev) {
  if (ev.key === 'Escape') {
    ev.preventDefault();
    ev.stopPropagation();
    closePanel();
  } else if (ev.target === searchEl) {
    ev.stopPropagation(); // typing stays typing
  }
});
$('marks-close').onclick = closePanel;
$('marks-add').onclick = function () {
  bookmarkHere();
};
resumeEl.onchange = function () {
  setResumeOnStart(resumeEl.checked).then(
    function () {
      say(resumeEl.checked ? '下次启动时将回到上次的位置' : '下次启动时不再自动回到上次的位置');
    },
    function (err) {
      resumeEl.checked = !resumeEl.checked;
      say('无法保存设置: ' + err, 'error');
    }
  );
};

$('marks-export').onclick = function () {
  playerInvoke('player_export', {}).then(
    function (a) {
      if (a && a.cancelled) return;
      say('已导出 ' + a.bookmarks + ' 个书签、' + a.entries + ' 个标记到 ' + a.path);
    },
    function (err) {
      say('导出失败: ' + err, 'error');
    }
  );
};
$('marks-import').onclick = function () {
  playerInvoke('player_import', { mode: 'merge' }).then(
    function (a) {
      if (a && a.cancelled) return;
      say('已导入 ' + a.bookmarks + ' 个书签、' + a.entries + ' 个标记');
      return reloadMarks();
    },
    function (err) {
      say('导入失败: ' + err, 'error');
    }
  );
};

whenMarksChanged(renderPanel);

// The buttons that open the panel and bookmark the view: over the map and in the drawer.
var openBtn = addMapTool('btn-marks', '⭐ 书签', '书签与备注 (K)', 'K', togglePanel);
openBtn.className = 'marks-only';

var drawerBtn = document.createElement('button');
drawerBtn.id = 'dr-bookmark';
drawerBtn.className = 'dr-bookmark marks-only';
drawerBtn.textContent = '🔖 加书签';
drawerBtn.title = '为当前地图和视野添加书签 (B)';
drawerBtn.setAttribute('aria-keyshortcuts', 'B');
drawerBtn.onclick = function () {
  bookmarkHere();
};
var tabs = document.querySelector('#drawer .dr-tabs');
tabs.insertBefore(drawerBtn, $('btn-close-dr'));

marksReady.then(function (ok) {
  if (ok && !marksWritable) {
    $('marks-add').disabled = true;
    drawerBtn.disabled = true;
    $('marks-import').disabled = true;
    resumeEl.disabled = true;
  }
});
