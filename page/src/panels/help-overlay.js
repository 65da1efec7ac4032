// The keys at a glance: a small dialog opened with "?" (or its button over the map), closed with Esc, "?" or
// its close button; the focus goes back where it was.

import { $, esc, modalDialog } from '../core/helpers.js';
import { addMapTool } from './map-tool.js';

var HELP_KEYS = [
  ['← ↑ → ↓ / W A S D', '平移地图（按住连续平移）'],
  ['+ / =', '放大（Ctrl 亦可）'],
  ['-', '缩小（Ctrl 亦可）'],
  ['0', '适应窗口（Ctrl 亦可）'],
  ['Backspace / Alt+←', '返回上一张地图（鼠标后退键亦可）'],
  ['Alt+→', '前进到返回前的地图（鼠标前进键亦可；仅窗口中）'],
  ['/ 或 Ctrl+F', '搜索地图'],
  ['↓ ↑ / Enter', '在列表中移动 / 打开地图或结果'],
  ['← →', '切换列表或详情栏的标签'],
  ['N', '路线的下一步'],
  ['R', '回到上次的位置（启动时提示时）'],
  ['B', '为当前地图和视野添加书签'],
  ['K', '打开书签与备注 (焦点在面板外时再按关闭, Esc 关闭)'],
  ['Shift+F10 / 右键', '地图、标记或详情条目的菜单：复制坐标、复制链接、书签、备注、标记完成、居中'],
  ['Esc', '清空搜索 / 关闭面板'],
  ['1 – 5', '显示或隐藏 传送/楼梯、NPC、遇敌/1级、采集、随机迷宫'],
  ['M', '显示或隐藏大地图的总览图'],
  ['P', '导出图片（当前视图或整张地图）'],
  ['?', '显示或隐藏本帮助'],
];

var helpEl = modalDialog('help', 'help-title');
helpEl.innerHTML =
  '<div class="help-box"><div class="help-head"><h2 id="help-title">⌨️ 键盘快捷键</h2>' +
  '<button id="help-close" class="close-panel-btn" aria-label="关闭快捷键帮助">✕</button></div><table>' +
  HELP_KEYS.map(function (k) {
    return '<tr><th scope="row"><kbd>' + esc(k[0]) + '</kbd></th><td>' + esc(k[1]) + '</td></tr>';
  }).join('') +
  '</table></div>';
document.body.appendChild(helpEl);

var helpReturnTo = null;

export function helpIsOpen() {
  return !helpEl.hidden;
}

export function openHelp() {
  if (helpIsOpen()) return;
  var active = document.activeElement;
  helpReturnTo = active && active !== document.body ? active : null;
  helpEl.hidden = false;
  $('help-close').focus();
}

export function closeHelp() {
  if (!helpIsOpen()) return;
  helpEl.hidden = true;
  var back = helpReturnTo;
  helpReturnTo = null;
  if (back && back.isConnected && !back.closest('[inert]')) back.focus({ preventScroll: true });
}

$('help-close').onclick = closeHelp;
// Modal: its one control keeps the focus while it is open.
helpEl.onkeydown = function (ev) {
  if (ev.key === 'Tab') ev.preventDefault();
};
helpEl.onclick = function (ev) {
  if (ev.target === helpEl) closeHelp(); // a click beside the box
};

addMapTool('btn-help', '⌨️ 快捷键', '键盘快捷键 (?)', '?', openHelp);
