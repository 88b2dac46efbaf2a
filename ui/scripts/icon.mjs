// Draws the application icon, a lime pad on a dark rounded tile, at any size from its 32-unit
// drawing. Writes the page's favicon.png and the window icon as raw RGBA bytes for the program
// (32 x 32), and the Windows icon with every size Windows asks for (16 to 256 px) for the
// executable, the installer and the Start menu. Run by hand after a change:
//   node scripts/icon.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const SIZE = 32; // the drawing's units
const SAMPLES = 4; // per axis, for smooth edges
// Every size Windows picks from (small and large icons at 100 to 200 %, tiles, Explorer's views).
const WINDOWS_SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256];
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

// The icon as `size` x `size` RGBA pixels, rows from the top.
function draw(size) {
  const unit = SIZE / size;
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++)
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0];
      let covered = 0;
      for (let sy = 0; sy < SAMPLES; sy++)
        for (let sx = 0; sx < SAMPLES; sx++) {
          const c = sample((px + (sx + 0.5) / SAMPLES) * unit, (py + (sy + 0.5) / SAMPLES) * unit);
          if (!c) continue;
          covered++;
          for (let i = 0; i < 3; i++) sum[i] += c[i];
        }
      const at = (py * size + px) * 4;
      for (let i = 0; i < 3; i++) rgba[at + i] = covered ? Math.round(sum[i] / covered) : 0;
      rgba[at + 3] = Math.round((covered / (SAMPLES * SAMPLES)) * 255);
    }
  return rgba;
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
function png(rgba, size) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// One image of an .ico: 32-bit BGRA rows from the bottom with an empty mask (the alpha channel
// decides), or PNG at 256 px as Windows stores its largest.
function icoImage(rgba, size) {
  if (size >= 256) return png(rgba, size);
  const header = Buffer.alloc(40);
  const pixels = Buffer.alloc(size * size * 4);
  const mask = Buffer.alloc(Math.ceil(size / 32) * 4 * size);
  header.writeUInt32LE(40, 0);
  header.writeInt32LE(size, 4);
  header.writeInt32LE(size * 2, 8); // the colours and the mask
  header.writeUInt16LE(1, 12);
  header.writeUInt16LE(32, 14);
  header.writeUInt32LE(pixels.length + mask.length, 20);
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      const from = (y * size + x) * 4;
      const to = ((size - 1 - y) * size + x) * 4;
      pixels.set([rgba[from + 2], rgba[from + 1], rgba[from], rgba[from + 3]], to);
    }
  return Buffer.concat([header, pixels, mask]);
}

function ico(sizes) {
  const images = sizes.map((size) => icoImage(draw(size), size));
  const head = Buffer.alloc(6 + 16 * sizes.length);
  head.writeUInt16LE(1, 2); // an icon
  head.writeUInt16LE(sizes.length, 4);
  let offset = head.length;
  sizes.forEach((size, i) => {
    const at = 6 + 16 * i;
    head.writeUInt8(size >= 256 ? 0 : size, at); // 0 stands for 256
    head.writeUInt8(size >= 256 ? 0 : size, at + 1);
    head.writeUInt16LE(1, at + 4); // planes
    head.writeUInt16LE(32, at + 6); // bits a pixel
    head.writeUInt32LE(images[i].length, at + 8);
    head.writeUInt32LE(offset, at + 12);
    offset += images[i].length;
  });
  return Buffer.concat([head, ...images]);
}

const rgba = draw(SIZE);
writeFileSync(join(root, 'static', 'favicon.png'), png(rgba, SIZE));
writeFileSync(join(root, '..', 'config', 'window_icon.rgba'), rgba);
writeFileSync(join(root, '..', 'config', 'trovix.ico'), ico(WINDOWS_SIZES));
