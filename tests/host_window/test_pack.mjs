// A small world for the window test: one map of pack 30 with its image and its track, and an empty pack 60
// (so the build's demo world, the last pack root, plays no part).
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGB picture with a diagonal gradient, so the screenshot shows where the map is.
function png(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set([40 + (x * 200) / width, 90, 40 + (y * 200) / height], 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// 16-bit mono PCM, a quiet 440 Hz tone.
function wav(seconds, rate = 8000) {
  const samples = seconds * rate;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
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
  const track = wav(trackSeconds);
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
