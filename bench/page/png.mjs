// A minimal PNG writer (8-bit RGB, no filtering) for the benchmark worlds' map images.
import { deflateSync } from 'node:zlib';

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// pixel(x, y) -> [r, g, b]; rows are generated one at a time.
export function encodePng(width, height, row) {
  const stride = 1 + width * 3;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    raw[y * stride] = 0; // filter: none
    row(y, raw.subarray(y * stride + 1, (y + 1) * stride));
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A terrain-like picture: smooth bands with a seeded ripple, so decoding does real work but files stay modest.
export function terrainPng(width, height, seed) {
  return encodePng(width, height, (y, out) => {
    for (let x = 0, i = 0; x < width; x++, i += 3) {
      const v = (x * 7 + y * 3 + seed * 31 + ((x ^ y) & 63)) & 255;
      out[i] = 40 + (v >> 2);
      out[i + 1] = 70 + ((v * 3) & 127);
      out[i + 2] = 50 + ((y + seed) & 63);
    }
  });
}

export function solidPng(width, height, [r, g, b]) {
  return encodePng(width, height, (y, out) => {
    for (let i = 0; i < out.length; i += 3) {
      out[i] = r;
      out[i + 1] = g;
      out[i + 2] = b;
    }
  });
}

// The terrain with seeded noise in the low bits: a big file that still decodes like a map.
export function noisyPng(width, height, seed, noiseBits) {
  let s = (seed * 2654435761) >>> 0 || 1;
  const mask = (1 << noiseBits) - 1;
  return encodePng(width, height, (y, out) => {
    for (let x = 0, i = 0; x < width; x++, i += 3) {
      s ^= s << 13;
      s ^= s >>> 17;
      s ^= s << 5;
      const v = (x * 7 + y * 3 + ((x ^ y) & 63)) & 255;
      out[i] = (40 + (v >> 2)) ^ (s & mask);
      out[i + 1] = (70 + ((v * 3) & 127)) ^ ((s >>> 8) & mask);
      out[i + 2] = (50 + ((y + seed) & 63)) ^ ((s >>> 16) & mask);
    }
  });
}
