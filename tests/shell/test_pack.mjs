// A small world for the window test: one map of pack 30 with its image and its track, and an empty pack 60
// (so the build's demo world, the last pack root, plays no part).
import fs from 'node:fs';
import path from 'node:path';
import { encodeRgbRows, encodeWav } from '../page/lib/media.mjs';

// An RGB picture with a diagonal gradient, so the screenshot shows where the map is.
function png(width, height) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set([40 + (x * 200) / width, 90, 40 + (y * 200) / height], 1 + x * 3);
    rows.push(row);
  }
  return encodeRgbRows(width, height, Buffer.concat(rows));
}

export function makeTestPack(dataDir) {
  const mapName = '测试地图';
  const index = { index: [{ id: 1, n: mapName, c: '主城' }], bgmList: [{ file: 'test.wav', name: '测试曲' }] };
  const bucket = {
    1: {
      id: 1, n: mapName, c: '主城', img: 'pack30/img/map.png', mx: 0, my: 0, cw: 640, ch: 480, bgm: 'test.wav',
      warps: [], npcs: [], enc: [], gath: [], dung: [],
    },
  };
  const imageWidth = 64;
  const imageHeight = 48;
  const trackSeconds = 20;
  const track = encodeWav({ seconds: trackSeconds });
  const files = {
    'pack30/data/index.enc': JSON.stringify(index),
    'pack30/data/b_0.enc': JSON.stringify(bucket),
    'pack30/img/map.png': png(imageWidth, imageHeight),
    'pack30/bgm/test.enc': track,
    'pack60/data/index.enc': JSON.stringify({ index: [] }),
  };
  for (const [rel, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dataDir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dataDir, rel), content);
  }
  return { mapName, indexText: files['pack30/data/index.enc'], imageWidth, imageHeight, trackSeconds,
           trackBytes: track.length };
}
