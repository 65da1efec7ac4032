// The page's published names: what the console, tests and benchmarks reach by name on the page's global
// scope, as the page's one classic script once declared them. Each is a live accessor on window. The state
// among them that may be set from outside is written through its owner's writer, so that assigning scale, panX
// and panY and then calling applyTransform() moves the view; openMap, drawMap, imageLoaded and cullPins may be
// replaced (a spy wraps them) and every caller in the page reaches the replacement.

import { ctx, drawerEl, pinsEl, searchEl, sidebarEl, viewportEl } from './core/dom.js';
import { $, esc, escNum, levelText, list, records, roundHalfUp, str, xy, xyText, xyWide } from './core/helpers.js';
import { QZPackLoader } from './core/pack-loader.js';
import { assetUrl, bgmPackFile, isMapId, packOfMap, recordProblems, zoneCentre } from './core/pack-rules.js';
import { curMap, curMapId, imgH, imgW, mapImg, mapPyramid, panX, panY, scale, writeView } from './core/state.js';
import { dragMoved, dragging } from './input/input-mouse.js';
import { midpoint } from './input/input-pinch.js';
import { lastDragAt } from './input/input.js';
import { KEY_PAN_HOLD_MS } from './keys/key-pan.js';
import { catCnt, catOrder, curCat, inCategory, listLimit, listShown, onlyLv1, rebuildCatCounts, renderCats, renderList, searchKeysNow, searchQ, setListLimit, setSearchQ } from './list/map-list.js';
import { BGM_LIST, INDEX, INDEX_BY_ID, byId, hasEntry, hydrateIcons, iconAttr, loadMapDetail, mergePackIndex } from './map/map-index.js';
import { historyStack, imageLoaded, mapLoadSeq, openMap, openTiled, replaceImageLoaded, replaceOpenMap } from './map/navigation.js';
import { BGM_STALL_MS, bgmStallReloads, setBgmStallMs } from './music/music-stall.js';
import { audio, bgmPlayBtn, bgmSel, bgmWantPlay, curBgmFile, playBgmFile, renderBgmOptions, syncMapBgm, updateBgmBtn } from './music/music.js';
import { announce } from './panels/a11y.js';
import { drawerRows } from './panels/drawer-rows.js';
import { curTab, renderDrawer } from './panels/drawer.js';
import { closePanels, isMobile, syncBackdrop } from './panels/frame.js';
import { PIN_MAKE_BUDGET, cullPins, groupPinTiles, pinMakeRaf, pinTiles, replaceCullPins, setPinMakeBudget, showTile } from './pins/pin-culling.js';
import { pinS } from './pins/pin-markup.js';
import { layers, renderPins } from './pins/pins.js';
import { pyramidsOffered, setPyramidsOffered } from './tiles/map-pyramid.js';
import { TILE_CACHE_BYTES, setTileCacheBytes, tileCache, tileCacheBytes, tileLoading, tileQueue } from './tiles/tile-cache.js';
import { lastTileView } from './tiles/tiled-drawing.js';
import { drawMap, drawRaf, makeBitmap, makeBitmapAfterPaint, mapBitmap, replaceDrawMap, scheduleDraw, setDrawRaf } from './view/drawing.js';
import { focusGameCoord, showHudAt } from './view/hud-focus.js';
import { MIN_SCALE, clampScale, fitScale, fittedView, imgPxToTile, pinScaleText, projectTile, tileToImgPx, visibleRect, zoomAbout } from './view/view-maths.js';
import { applyTransform, fitView, gameToImgPx, imgPxToGame, setView, viewNow, zoomAtCentre } from './view/view.js';
import { route, routeMarksChanged, startRoute } from './world/world-route.js';
import { listView, openWorldResult, renderWorldList, setWorldAnswer, worldAnswer, worldQ, worldShown } from './world/world-search.js';
import { renderWorldProgress, setWorldState, worldStarted, worldState } from './world/world-status.js';

var published = {
  $: function () {
    return $;
  },
  BGM_LIST: function () {
    return BGM_LIST;
  },
  BGM_STALL_MS: function () {
    return BGM_STALL_MS;
  },
  INDEX: function () {
    return INDEX;
  },
  INDEX_BY_ID: function () {
    return INDEX_BY_ID;
  },
  KEY_PAN_HOLD_MS: function () {
    return KEY_PAN_HOLD_MS;
  },
  MIN_SCALE: function () {
    return MIN_SCALE;
  },
  PIN_MAKE_BUDGET: function () {
    return PIN_MAKE_BUDGET;
  },
  QZPackLoader: function () {
    return QZPackLoader;
  },
  TILE_CACHE_BYTES: function () {
    return TILE_CACHE_BYTES;
  },
  announce: function () {
    return announce;
  },
  applyTransform: function () {
    return applyTransform;
  },
  assetUrl: function () {
    return assetUrl;
  },
  audio: function () {
    return audio;
  },
  bgmPackFile: function () {
    return bgmPackFile;
  },
  bgmPlayBtn: function () {
    return bgmPlayBtn;
  },
  bgmSel: function () {
    return bgmSel;
  },
  bgmStallReloads: function () {
    return bgmStallReloads;
  },
  bgmWantPlay: function () {
    return bgmWantPlay;
  },
  byId: function () {
    return byId;
  },
  catCnt: function () {
    return catCnt;
  },
  catOrder: function () {
    return catOrder;
  },
  clampScale: function () {
    return clampScale;
  },
  closePanels: function () {
    return closePanels;
  },
  ctx: function () {
    return ctx;
  },
  cullPins: function () {
    return cullPins;
  },
  curBgmFile: function () {
    return curBgmFile;
  },
  curCat: function () {
    return curCat;
  },
  curMap: function () {
    return curMap;
  },
  curMapId: function () {
    return curMapId;
  },
  curTab: function () {
    return curTab;
  },
  dragMoved: function () {
    return dragMoved;
  },
  dragging: function () {
    return dragging;
  },
  drawMap: function () {
    return drawMap;
  },
  drawRaf: function () {
    return drawRaf;
  },
  drawerEl: function () {
    return drawerEl;
  },
  drawerRows: function () {
    return drawerRows;
  },
  esc: function () {
    return esc;
  },
  escNum: function () {
    return escNum;
  },
  fitScale: function () {
    return fitScale;
  },
  fitView: function () {
    return fitView;
  },
  fittedView: function () {
    return fittedView;
  },
  focusGameCoord: function () {
    return focusGameCoord;
  },
  gameToImgPx: function () {
    return gameToImgPx;
  },
  groupPinTiles: function () {
    return groupPinTiles;
  },
  hasEntry: function () {
    return hasEntry;
  },
  historyStack: function () {
    return historyStack;
  },
  hydrateIcons: function () {
    return hydrateIcons;
  },
  iconAttr: function () {
    return iconAttr;
  },
  imageLoaded: function () {
    return imageLoaded;
  },
  imgH: function () {
    return imgH;
  },
  imgPxToGame: function () {
    return imgPxToGame;
  },
  imgPxToTile: function () {
    return imgPxToTile;
  },
  imgW: function () {
    return imgW;
  },
  inCategory: function () {
    return inCategory;
  },
  isMapId: function () {
    return isMapId;
  },
  isMobile: function () {
    return isMobile;
  },
  lastDragAt: function () {
    return lastDragAt;
  },
  lastTileView: function () {
    return lastTileView;
  },
  layers: function () {
    return layers;
  },
  levelText: function () {
    return levelText;
  },
  list: function () {
    return list;
  },
  listLimit: function () {
    return listLimit;
  },
  listShown: function () {
    return listShown;
  },
  listView: function () {
    return listView;
  },
  loadMapDetail: function () {
    return loadMapDetail;
  },
  makeBitmap: function () {
    return makeBitmap;
  },
  makeBitmapAfterPaint: function () {
    return makeBitmapAfterPaint;
  },
  mapBitmap: function () {
    return mapBitmap;
  },
  mapImg: function () {
    return mapImg;
  },
  mapLoadSeq: function () {
    return mapLoadSeq;
  },
  mapPyramid: function () {
    return mapPyramid;
  },
  mergePackIndex: function () {
    return mergePackIndex;
  },
  midpoint: function () {
    return midpoint;
  },
  onlyLv1: function () {
    return onlyLv1;
  },
  openMap: function () {
    return openMap;
  },
  openTiled: function () {
    return openTiled;
  },
  openWorldResult: function () {
    return openWorldResult;
  },
  packOfMap: function () {
    return packOfMap;
  },
  panX: function () {
    return panX;
  },
  panY: function () {
    return panY;
  },
  pinMakeRaf: function () {
    return pinMakeRaf;
  },
  pinS: function () {
    return pinS;
  },
  pinScaleText: function () {
    return pinScaleText;
  },
  pinTiles: function () {
    return pinTiles;
  },
  pinsEl: function () {
    return pinsEl;
  },
  playBgmFile: function () {
    return playBgmFile;
  },
  projectTile: function () {
    return projectTile;
  },
  pyramidsOffered: function () {
    return pyramidsOffered;
  },
  rebuildCatCounts: function () {
    return rebuildCatCounts;
  },
  recordProblems: function () {
    return recordProblems;
  },
  records: function () {
    return records;
  },
  renderBgmOptions: function () {
    return renderBgmOptions;
  },
  renderCats: function () {
    return renderCats;
  },
  renderDrawer: function () {
    return renderDrawer;
  },
  renderList: function () {
    return renderList;
  },
  renderPins: function () {
    return renderPins;
  },
  renderWorldList: function () {
    return renderWorldList;
  },
  renderWorldProgress: function () {
    return renderWorldProgress;
  },
  roundHalfUp: function () {
    return roundHalfUp;
  },
  route: function () {
    return route;
  },
  routeMarksChanged: function () {
    return routeMarksChanged;
  },
  scale: function () {
    return scale;
  },
  scheduleDraw: function () {
    return scheduleDraw;
  },
  searchEl: function () {
    return searchEl;
  },
  searchKeysNow: function () {
    return searchKeysNow;
  },
  searchQ: function () {
    return searchQ;
  },
  setView: function () {
    return setView;
  },
  showHudAt: function () {
    return showHudAt;
  },
  showTile: function () {
    return showTile;
  },
  sidebarEl: function () {
    return sidebarEl;
  },
  startRoute: function () {
    return startRoute;
  },
  str: function () {
    return str;
  },
  syncBackdrop: function () {
    return syncBackdrop;
  },
  syncMapBgm: function () {
    return syncMapBgm;
  },
  tileCache: function () {
    return tileCache;
  },
  tileCacheBytes: function () {
    return tileCacheBytes;
  },
  tileLoading: function () {
    return tileLoading;
  },
  tileQueue: function () {
    return tileQueue;
  },
  tileToImgPx: function () {
    return tileToImgPx;
  },
  updateBgmBtn: function () {
    return updateBgmBtn;
  },
  viewNow: function () {
    return viewNow;
  },
  viewportEl: function () {
    return viewportEl;
  },
  visibleRect: function () {
    return visibleRect;
  },
  worldAnswer: function () {
    return worldAnswer;
  },
  worldQ: function () {
    return worldQ;
  },
  worldShown: function () {
    return worldShown;
  },
  worldStarted: function () {
    return worldStarted;
  },
  worldState: function () {
    return worldState;
  },
  xy: function () {
    return xy;
  },
  xyText: function () {
    return xyText;
  },
  xyWide: function () {
    return xyWide;
  },
  zoneCentre: function () {
    return zoneCentre;
  },
  zoomAbout: function () {
    return zoomAbout;
  },
  zoomAtCentre: function () {
    return zoomAtCentre;
  },
};

var writers = {
  drawRaf: function (v) {
    setDrawRaf(v);
  },
  openMap: function (v) {
    replaceOpenMap(v);
  },
  drawMap: function (v) {
    replaceDrawMap(v);
  },
  imageLoaded: function (v) {
    replaceImageLoaded(v);
  },
  cullPins: function (v) {
    replaceCullPins(v);
  },
  scale: function (v) {
    writeView(v, panX, panY);
  },
  panX: function (v) {
    writeView(scale, v, panY);
  },
  panY: function (v) {
    writeView(scale, panX, v);
  },
  TILE_CACHE_BYTES: function (v) {
    setTileCacheBytes(v);
  },
  PIN_MAKE_BUDGET: function (v) {
    setPinMakeBudget(v);
  },
  BGM_STALL_MS: function (v) {
    setBgmStallMs(v);
  },
  pyramidsOffered: function (v) {
    setPyramidsOffered(v);
  },
  worldState: function (v) {
    setWorldState(v);
  },
  worldAnswer: function (v) {
    setWorldAnswer(v);
  },
  listLimit: function (v) {
    setListLimit(v);
  },
  searchQ: function (v) {
    setSearchQ(v);
  },
};

Object.keys(published).forEach(function (name) {
  Object.defineProperty(window, name, { get: published[name], set: writers[name], configurable: true, enumerable: true });
});
