// "导出图片" (P): the view as shown, or the whole map at a chosen scale, as a PNG with the pins of the layers
// shown; saved through the window's save dialog, or downloaded in a plain browser. A progress bar follows a
// long export (a tiled map's tiles); closing the dialog or opening another map stops it.

import { isHosted } from '../bridge.js';
import { $, esc, modalDialog, str } from '../core/helpers.js';
import { curMap } from '../core/state.js';
import { ownsKeys } from '../keys/keyboard.js';
import { helpIsOpen } from '../panels/help-overlay.js';
import { hasPicture } from '../view/drawing.js';
import { EXPORT_PIXELS_MAX, EXPORT_SIDE_MAX, blobBase64, pngBlob, renderView, renderWhole, viewSize, wholeSize } from './export-picture.js';
import { addMapTool } from '../panels/map-tool.js';
import { savePicture } from './save-picture.js';

var SCALES = [1, 0.5, 0.25, 0.125, 0.0625];

var dlg = modalDialog('export-dlg', 'ex-title');
dlg.innerHTML =
  '<div class="ex-box"><h2 id="ex-title">🖼️ 导出图片 (PNG)</h2>' +
  '<label><input type="radio" name="ex-kind" value="view" checked> 当前视图（含显示的图层）</label>' +
  '<label><input type="radio" name="ex-kind" value="whole"> 整张地图（含显示的图层），比例' +
  '<select id="ex-scale" aria-label="导出比例">' +
  SCALES.map(function (s) {
    return '<option value="' + s + '">' + esc(String(s * 100)) + '%</option>';
  }).join('') +
  '</select></label>' +
  '<div class="ex-size" id="ex-size"></div>' +
  '<div class="ex-bar" id="ex-bar" role="progressbar" aria-label="导出进度" aria-valuemin="0" aria-valuemax="100" hidden><div class="ex-fill"></div></div>' +
  '<div class="ex-msg" id="ex-msg" role="status"></div>' +
  '<div class="ex-actions"><button id="ex-close">关闭</button><button id="ex-go">导出</button></div></div>';
document.body.appendChild(dlg);

var sizeEl = $('ex-size');
var barEl = $('ex-bar');
var fillEl = barEl.firstChild;
var msgEl = $('ex-msg');
var goBtn = $('ex-go');
var scaleSel = $('ex-scale');
var running = null; // the export under way: {stopped}
var returnTo = null;

function kind() {
  return dlg.querySelector('input[name="ex-kind"]:checked').value;
}

function describe() {
  if (!hasPicture()) {
    sizeEl.textContent = '当前地图没有图像';
    return;
  }
  if (kind() === 'view') {
    var v = viewSize();
    sizeEl.textContent = v.width + ' × ' + v.height + ' 像素';
    return;
  }
  var w = wholeSize(Number(scaleSel.value));
  sizeEl.textContent =
    w.width + ' × ' + w.height + ' 像素' +
    (w.capped ? '（超出上限 ' + EXPORT_SIDE_MAX + ' 像素一边、' + EXPORT_PIXELS_MAX / 1048576 + ' 百万像素，按 ' + Math.round(w.scale * 1000) / 10 + '% 导出）' : '');
}

function setProgress(fraction) {
  barEl.hidden = false;
  var pc = Math.round(fraction * 100);
  fillEl.style.width = pc + '%';
  barEl.setAttribute('aria-valuenow', String(pc));
}

export function exportIsOpen() {
  return !dlg.hidden;
}

export function openExport() {
  if (exportIsOpen()) return;
  var active = document.activeElement;
  returnTo = active && active !== document.body ? active : null;
  msgEl.textContent = '';
  barEl.hidden = true;
  dlg.hidden = false;
  describe();
  goBtn.focus();
}

export function closeExport() {
  if (running) running.stopped = true;
  if (!exportIsOpen()) return;
  dlg.hidden = true;
  var back = returnTo;
  returnTo = null;
  if (back && back.isConnected && !back.closest('[inert]')) back.focus({ preventScroll: true });
}

function fileName(rec, whole) {
  var name = str(rec.n) || '地图' + str(rec.id);
  return whole ? name : name + '（视图）';
}

function download(blob, name) {
  var url = URL.createObjectURL(blob);
  var a = document.createElement('a');
  a.href = url;
  a.download = name + '.png';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () {
    URL.revokeObjectURL(url);
  }, 60000);
}

// Resolves with what happened, in words for the dialog.
export async function runExport() {
  if (running || !curMap || !hasPicture()) return '';
  var rec = curMap;
  var whole = kind() === 'whole';
  var job = { stopped: false };
  running = job;
  goBtn.disabled = true;
  msgEl.textContent = whole ? '正在绘制整张地图…' : '';
  setProgress(0);
  var isCurrent = function () {
    return !job.stopped && curMap === rec;
  };
  try {
    var canvas = whole
      ? await renderWhole(Number(scaleSel.value), function (done, total) {
          setProgress((done / total) * 0.9);
        }, isCurrent)
      : await renderView(function () {}, isCurrent);
    if (!isCurrent()) throw new Error('已停止');
    msgEl.textContent = '正在编码 PNG（' + canvas.width + ' × ' + canvas.height + '）…';
    setProgress(0.92);
    var blob = await pngBlob(canvas);
    canvas.width = 0; // the pixels go now, not when the collector comes
    canvas.height = 0;
    if (!isCurrent()) throw new Error('已停止');
    var name = fileName(rec, whole);
    var said;
    if (isHosted) {
      var b64 = await blobBase64(blob);
      var a = await savePicture(b64, blob.size, name, function (sent, total) {
        setProgress(0.92 + (sent / total) * 0.08);
      });
      said = a && a.cancelled ? '已取消保存' : '已保存到 ' + str(a && a.path);
    } else {
      download(blob, name);
      said = '已下载 ' + name + '.png';
    }
    setProgress(1);
    msgEl.textContent = said;
    return said;
  } catch (err) {
    var text = '导出失败：' + (err && err.message ? err.message : String(err));
    msgEl.textContent = text;
    barEl.hidden = true;
    return text;
  } finally {
    running = null;
    goBtn.disabled = false;
    // A disabled button lets go of the focus: it comes back while the dialog is open.
    if (exportIsOpen() && !dlg.contains(document.activeElement)) goBtn.focus({ preventScroll: true });
  }
}

goBtn.onclick = function () {
  runExport();
};
$('ex-close').onclick = closeExport;
scaleSel.onchange = describe;
Array.prototype.forEach.call(dlg.querySelectorAll('input[name="ex-kind"]'), function (r) {
  r.onchange = describe;
});
dlg.addEventListener('keydown', function (ev) {
  if (ev.key === 'Escape') {
    ev.preventDefault();
    ev.stopPropagation();
    closeExport();
  }
  ev.stopPropagation(); // the page's keys stay off while the dialog is open
});
// Keys from outside the dialog while it is open (its button let go of the focus): Esc closes it, the page's
// keys stay off.
document.addEventListener(
  'keydown',
  function (ev) {
    if (!exportIsOpen() || dlg.contains(ev.target)) return;
    ev.preventDefault();
    ev.stopPropagation();
    if (ev.key === 'Escape') closeExport();
  },
  true
);
dlg.onclick = function (ev) {
  if (ev.target === dlg) closeExport();
};

addMapTool('btn-export', '🖼️ 导出图片', '导出图片 (P)', 'P', openExport);

document.addEventListener('keydown', function (ev) {
  if (ev.defaultPrevented || ev.isComposing || ev.altKey || ev.ctrlKey || ev.metaKey) return;
  if (String(ev.key).toLowerCase() !== 'p' || helpIsOpen() || ownsKeys(document.activeElement)) return;
  ev.preventDefault();
  openExport();
});

