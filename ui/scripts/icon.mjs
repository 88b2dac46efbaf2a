// Draws the application icon at 32 x 32: a lime pad on a dark rounded tile. Writes the page's
// favicon.png and the window icon as raw RGBA bytes for the program. Run by hand after a change:
//   node scripts/icon.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const SIZE = 32;
const SAMPLES = 4; // per axis, for smooth edges
const root = join(dirname(fileURLToPath(import.meta.url)), '..');

const TILE = [10, 11, 12];
const EDGE = [58, 60, 64];
const LIME = [226, 240, 131];

const roundedBox = (x, y, x0, y0, x1, y1, r) => {
  const cx = Math.max(x0 + r, Math.min(x, x1 - r));
  const cy = Math.max(y0 + r, Math.min(y, y1 - r));
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r && x >= x0 && x <= x1 && y >= y0 && y <= y1;
};
const disc = (x, y, cx, cy, r) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;

function pad(x, y) {
  const body =
    roundedBox(x, y, 4, 10, 28, 20, 5) || disc(x, y, 9, 20.5, 4.2) || disc(x, y, 23, 20.5, 4.2);
  if (!body) return false;
  const cross = (Math.abs(x - 9.5) <= 0.9 && Math.abs(y - 15) <= 2.8) || (Math.abs(y - 15) <= 0.9 && Math.abs(x - 9.5) <= 2.8);
  const buttons = disc(x, y, 21.2, 13.6, 1.3) || disc(x, y, 23.8, 16.4, 1.3) || disc(x, y, 18.6, 16.4, 1.3);
  return !cross && !buttons;
}

// The colour of one sample point, or null outside the tile.
function sample(x, y) {
  if (!roundedBox(x, y, 0, 0, SIZE, SIZE, 7)) return null;
  if (pad(x, y)) return LIME;
  return roundedBox(x, y, 1, 1, SIZE - 1, SIZE - 1, 6) ? TILE : EDGE;
}

const rgba = Buffer.alloc(SIZE * SIZE * 4);
for (let py = 0; py < SIZE; py++)
  for (let px = 0; px < SIZE; px++) {
    const sum = [0, 0, 0];
    let covered = 0;
    for (let sy = 0; sy < SAMPLES; sy++)
      for (let sx = 0; sx < SAMPLES; sx++) {
        const c = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES);
        if (!c) continue;
        covered++;
        for (let i = 0; i < 3; i++) sum[i] += c[i];
      }
    const at = (py * SIZE + px) * 4;
    for (let i = 0; i < 3; i++) rgba[at + i] = covered ? Math.round(sum[i] / covered) : 0;
    rgba[at + 3] = Math.round((covered / (SAMPLES * SAMPLES)) * 255);
  }

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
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
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
const header = Buffer.alloc(13);
header.writeUInt32BE(SIZE, 0);
header.writeUInt32BE(SIZE, 4);
header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
const rows = Buffer.alloc(SIZE * (SIZE * 4 + 1));
for (let y = 0; y < SIZE; y++) rgba.copy(rows, y * (SIZE * 4 + 1) + 1, y * SIZE * 4, (y + 1) * SIZE * 4);
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', header),
  chunk('IDAT', deflateSync(rows, { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
]);

writeFileSync(join(root, 'static', 'favicon.png'), png);
writeFileSync(join(root, '..', 'config', 'window_icon.rgba'), rgba);
