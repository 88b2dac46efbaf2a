// Path builders for the drawings' outlines. Every path uses only absolute M, L, C and Z, so
// each outline can be read back point by point (the zone tests do) and fits its box exactly.

export interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export type Pt = readonly [number, number];

// Handle length of a cubic that follows a quarter circle.
const QUARTER = 0.5523;

const num = (n: number): string => String(Math.round(n * 1000) / 1000);
const pt = ([x, y]: Pt): string => `${num(x)} ${num(y)}`;

export type Segment = Pt | readonly [Pt, Pt, Pt];

const isCurve = (s: Segment): s is readonly [Pt, Pt, Pt] => s.length === 3;

// One closed outline from a start point and segments (a point is a line, three points a
// curve), each point placed through `place`.
function outline(start: Pt, segments: readonly Segment[], place: (p: Pt) => Pt = (p) => p): string {
  const at = (p: Pt) => pt(place(p));
  const parts = [`M ${at(start)}`];
  for (const s of segments) {
    parts.push(isCurve(s) ? `C ${s.map(at).join(' ')}` : `L ${at(s)}`);
  }
  return `${parts.join(' ')} Z`;
}

/** A rectangle whose corners (top left, top right, bottom right, bottom left) have their own radius. */
export function roundedRectPath(b: Box, [tl, tr, br, bl]: readonly [number, number, number, number]): string {
  const k = QUARTER;
  return outline(
    [b.x0 + tl, b.y0],
    [
      [b.x1 - tr, b.y0],
      [[b.x1 - tr + k * tr, b.y0], [b.x1, b.y0 + tr - k * tr], [b.x1, b.y0 + tr]],
      [b.x1, b.y1 - br],
      [[b.x1, b.y1 - br + k * br], [b.x1 - br + k * br, b.y1], [b.x1 - br, b.y1]],
      [b.x0 + bl, b.y1],
      [[b.x0 + bl - k * bl, b.y1], [b.x0, b.y1 - bl + k * bl], [b.x0, b.y1 - bl]],
      [b.x0, b.y0 + tl],
      [[b.x0, b.y0 + tl - k * tl], [b.x0 + tl - k * tl, b.y0], [b.x0 + tl, b.y0]],
    ],
  );
}

export type Direction = 'up' | 'down' | 'left' | 'right';

/**
 * A D-pad arrow key: a pentagon with a flat outer end (corners rounded at `corner`), straight
 * sides and a right-angled point towards the pad's centre, rounded at `tip`. It fills `b` exactly.
 */
export function arrowKeyPath(b: Box, dir: Direction, corner = 5.2, tip = 6): string {
  const horizontal = dir === 'left' || dir === 'right';
  // Local frame: u runs across the key (0..w), v from the outer end (0) to the point (len).
  const w = horizontal ? b.y1 - b.y0 : b.x1 - b.x0;
  const len = horizontal ? b.x1 - b.x0 : b.y1 - b.y0;
  const map = ([u, v]: Pt): Pt => {
    switch (dir) {
      case 'up':
        return [b.x0 + u, b.y0 + v];
      case 'down':
        return [b.x1 - u, b.y1 - v];
      case 'left':
        return [b.x0 + v, b.y1 - u];
      case 'right':
        return [b.x1 - v, b.y0 + u];
    }
  };
  const k = QUARTER;
  const s = Math.SQRT1_2;
  // The sharp point lies beyond the box so that its rounding ends exactly on the box's edge.
  const apex = len + (Math.SQRT2 - 1) * tip;
  const shoulder = apex - w / 2;
  const tr: Pt = [w / 2 + tip * s, apex - tip * s];
  const tl: Pt = [w / 2 - tip * s, apex - tip * s];
  const segs: Segment[] = [
    [w - corner, 0],
    [[w - corner + k * corner, 0], [w, corner - k * corner], [w, corner]],
    [w, shoulder],
    tr,
    [[tr[0] - k * tip * s, tr[1] + k * tip * s], [tl[0] + k * tip * s, tl[1] + k * tip * s], tl],
    [0, shoulder],
    [0, corner],
    [[0, corner - k * corner], [corner - k * corner, 0], [corner, 0]],
  ];
  return outline([corner, 0], segs, map);
}

/**
 * An outline drawn for the left side in a local frame (u from the box's outer edge inwards,
 * v downwards from its top), placed into `b` for either side.
 */
export function sidedPath(
  b: Box,
  side: 'left' | 'right',
  start: Pt,
  segments: readonly Segment[],
): string {
  return outline(start, segments, ([u, v]) => [side === 'left' ? b.x0 + u : b.x1 - u, b.y0 + v]);
}

/**
 * A closed outline that is mirror-symmetric about the vertical line x = `axis`: the left half
 * runs from `start` (on the axis) to the last segment's end (on the axis again); the right half
 * is the same drawn backwards in the mirror.
 */
export function symmetricPath(axis: number, start: Pt, leftHalf: readonly Segment[]): string {
  const mirror = ([x, y]: Pt): Pt => [2 * axis - x, y];
  const ends: Pt[] = [start, ...leftHalf.map((s) => (isCurve(s) ? s[2] : s))];
  const rightHalf: Segment[] = [];
  for (let i = leftHalf.length - 1; i >= 0; i--) {
    const s = leftHalf[i];
    const back = mirror(ends[i]);
    rightHalf.push(isCurve(s) ? [mirror(s[1]), mirror(s[0]), back] : back);
  }
  return outline(start, [...leftHalf, ...rightHalf]);
}
