import { describe, expect, it } from 'vitest';
import { LAYOUTS, SONY_LAYOUT, XBOX_LAYOUT, layoutFor, type ControllerLayout, type Zone } from './layouts';

type P = [number, number];

// Reads an outline of absolute M, L, C and Z commands back as a polygon (curves sampled).
function polygon(d: string): P[] {
  const tokens = d.trim().split(/\s+/);
  const pts: P[] = [];
  let i = 0;
  const next = (): P => [Number(tokens[i++]), Number(tokens[i++])];
  while (i < tokens.length) {
    const cmd = tokens[i++];
    if (cmd === 'M' || cmd === 'L') pts.push(next());
    else if (cmd === 'C') {
      const p0 = pts[pts.length - 1];
      const [p1, p2, p3] = [next(), next(), next()];
      for (let k = 1; k <= 32; k++) {
        const t = k / 32;
        const a = (1 - t) ** 3, b = 3 * (1 - t) ** 2 * t, c = 3 * (1 - t) * t ** 2, e = t ** 3;
        pts.push([a * p0[0] + b * p1[0] + c * p2[0] + e * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + e * p3[1]]);
      }
    } else if (cmd !== 'Z') throw new Error(`unexpected path command ${cmd}`);
  }
  return pts;
}

function insidePolygon([x, y]: P, poly: P[]): boolean {
  let inside = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

function insideZone(p: P, z: Zone): boolean {
  switch (z.shape) {
    case 'circle':
      return Math.hypot(p[0] - z.cx, p[1] - z.cy) < z.r;
    case 'rect':
      return p[0] > z.x && p[0] < z.x + z.w && p[1] > z.y && p[1] < z.y + z.h;
    case 'path':
      return insidePolygon(p, polygon(z.d));
  }
}

function bounds(d: string) {
  const pts = polygon(d);
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  return { x0: Math.min(...xs), x1: Math.max(...xs), y0: Math.min(...ys), y1: Math.max(...ys) };
}

const pathOf = (layout: ControllerLayout, id: string): string => {
  const z = layout.zones.find((zone) => zone.id === id);
  if (z?.shape !== 'path') throw new Error(`${id} is not a path zone`);
  return z.d;
};

describe('layout choice', () => {
  it.each([
    ['sony', 'sony'],
    ['xbox', 'xbox'],
    ['generic', 'xbox'],
    ['', 'sony'],
    ['Xbox', 'sony'],
    ['toString', 'sony'],
  ])('family %j draws the %s layout', (family, drawing) => {
    expect(layoutFor(family)).toBe(drawing === 'sony' ? SONY_LAYOUT : XBOX_LAYOUT);
  });
});

describe.each([SONY_LAYOUT, XBOX_LAYOUT])('$id layout', (layout) => {
  it('has one zone per control, each with a centre inside it', () => {
    const ids = layout.zones.map((z) => z.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const z of layout.zones) {
      const c = layout.centers[z.id];
      expect(c, z.id).toBeDefined();
      expect(insideZone([c[0], c[1]], z), `centre of ${z.id}`).toBe(true);
    }
  });

  it('centres each stick knob on its rest point', () => {
    for (const s of layout.sticks) expect(layout.centers[s.id]).toEqual([s.cx, s.cy]);
  });

  it('colours its art only through the theme', () => {
    const attrs = [...layout.art.matchAll(/\b(fill|stroke|color)="([^"]*)"/g)].map((m) => m[2]);
    for (const v of attrs) expect(v).toMatch(/^(none|currentColor)$/);
    const styled = [...layout.art.matchAll(/\b(fill|stroke|color):([^;"]*)/g)].map((m) => m[2].trim());
    for (const v of styled) expect(v).toMatch(/^(currentColor|var\(--[a-z-]+\))$/);
    expect(layout.art).not.toMatch(/#[0-9a-f]{3,8}\b|rgba?\(|hsla?\(/i);
  });
});

it.each([
  ['sony', SONY_LAYOUT, 'square circle cross triangle dpad_up dpad_down dpad_left dpad_right share options ps touchpad_touch l2 l1 r2 r1'],
  ['xbox', XBOX_LAYOUT, 'triangle circle cross square dpad_up dpad_down dpad_left dpad_right share options ps l2 r2 l1 r1'],
] as const)('%s zones are drawn in their order, later ones over earlier ones', (_, layout, order) => {
  expect(layout.zones.map((z) => z.id).join(' ')).toBe(order);
});

describe('drawn outlines fit the boxes they stand for', () => {
  it.each([
    ['sony', 'dpad_up', { x0: 125.96, x1: 165.85, y0: 107.65, y1: 158.77 }],
    ['sony', 'dpad_down', { x0: 125.96, x1: 165.85, y0: 183.97, y1: 235.09 }],
    ['sony', 'dpad_left', { x0: 83.31, x1: 134.42, y0: 150.3, y1: 190.19 }],
    ['sony', 'dpad_right', { x0: 159.63, x1: 210.74, y0: 150.3, y1: 190.19 }],
    ['sony', 'l2', { x0: 107.75, x1: 206.33, y0: 3.05, y1: 26.71 }],
    ['sony', 'l1', { x0: 107.95, x1: 206.12, y0: 29.09, y1: 47.16 }],
    ['sony', 'r2', { x0: 583.56, x1: 682.15, y0: 2.5, y1: 26.15 }],
    ['sony', 'r1', { x0: 584.32, x1: 681.94, y0: 29.09, y1: 47.15 }],
    ['sony', 'touchpad_touch', { x0: 262.88, x1: 527.239, y0: 51.8003, y1: 199.436 }],
    ['xbox', 'l1', { x0: 86, x1: 211, y0: 16.5, y1: 64.5 }],
    ['xbox', 'r1', { x0: 375.5, x1: 500.5, y0: 16.5, y1: 64.5 }],
    ['xbox', 'l2', { x0: 87, x1: 214.79, y0: 0.5, y1: 48.5 }],
    ['xbox', 'r2', { x0: 372.01, x1: 499.81, y0: 0.5, y1: 48.5 }],
  ] as const)('%s %s', (drawing, id, box) => {
    const b = bounds(pathOf(LAYOUTS[drawing], id));
    for (const k of ['x0', 'x1', 'y0', 'y1'] as const) expect(b[k], k).toBeCloseTo(box[k], 1);
  });

  it('the touchpad zone is the trackpad outline', () => {
    expect(pathOf(SONY_LAYOUT, 'touchpad_touch')).toBe(SONY_LAYOUT.trackpad?.path);
  });
});

it('maps every family name the page knows', () => {
  expect(Object.keys(LAYOUTS).sort()).toEqual(['generic', 'sony', 'xbox']);
});
