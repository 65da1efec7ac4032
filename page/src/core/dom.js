// The page's elements that several areas reach, looked up once (the markup comes before any module runs).

import { $ } from './helpers.js';

export var viewportEl = $('viewport');
export var stageEl = $('stage');
export var MAP_BG = '#0a101a'; // the canvas around and under the picture
export var canvasEl = $('map-canvas');
export var ctx = canvasEl.getContext('2d', { alpha: false });
export var pinsEl = $('pins');
export var sidebarTabsEl = $('list-tabs');
export var worldListEl = $('world-list');
export var routePanelEl = $('route-panel');
export var drawerEl = $('drawer');
export var drBodyEl = $('dr-body');
export var sidebarEl = $('sidebar');
export var catsEl = $('cats');
export var mapListEl = $('map-list');
export var searchEl = $('search');
export var titleEl = $('cur-title');
export var btnBack = $('btn-back');
