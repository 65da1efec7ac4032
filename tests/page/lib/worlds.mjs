// Shared worlds: a map with one of every kind of record, for the pin and drawer tests.
import { buildWorld } from './fixtures.mjs';

export const RICH = {
  warps: [
    { x: 10, y: 10, name: 'B城', to: 2000, tx: 3, ty: 4, has: 1 },
    { x: 5, y: 8, name: '空地', to: 7777, tx: 1, ty: 1 },
  ],
  npcs: [
    { n: '商人', x: 6, y: 9, a: 'pack30/sprite/merchant.png' },
    { n: '守卫', x: 7, y: 7 },
  ],
  enc: [
    { x1: 10, y1: 10, x2: 13, y2: 13, m: [] },
    {
      x1: 2,
      y1: 4,
      x2: 6,
      y2: 8,
      lv1: 1,
      m: [
        { n: '史莱姆', lv1: 3, lv2: 3, a: 'pack30/icon/slime.png' },
        { n: '哥布林', lv1: 2, lv2: 5 },
      ],
    },
    {
      x1: -3,
      y1: 1,
      x2: 0,
      y2: 2,
      m: [
        { n: '狼', lv1: 1, lv2: 1 },
        { n: '熊', lv1: 2, lv2: 3 },
        { n: '鹰', lv1: 4, lv2: 4 },
      ],
    },
    { x1: 4, y1: 4, x2: 4, y2: 5, lv1: true, m: [] },
  ],
  gath: [
    {
      t: '伐木',
      x1: 1,
      y1: 1,
      x2: 2,
      y2: 2,
      it: [{ n: '木材', i: 'pack30/icon/wood.webp' }, { n: '树枝' }, { n: '树叶' }],
    },
  ],
  dung: [
    { n: '深渊', fl: '1-5F', x: 12, y: 2, tn: '深渊底', has: 1, to: 3000 },
    { n: '浅洞', fl: 'B1', x: 3, y: 13, tn: '' },
  ],
  inw: [{ name: '北门', from: 4000, fx: 11, fy: 12 }],
};

// Map 1000 holds RICH; 2000 and 3000 are gate and dungeon targets; 4000 leads to 1000; 5000 is empty.
export function richWorld(over = {}) {
  return buildWorld({
    maps: [
      { id: 1000, n: '王城', ...RICH, ...over },
      { id: 2000, n: 'B城' },
      { id: 3000, n: '深渊底' },
      { id: 4000, n: '北门', warps: [{ x: 11, y: 12, name: '王城', to: 1000, tx: 10, ty: 10, has: 1 }] },
      { id: 5000, n: '空' },
    ],
  });
}
