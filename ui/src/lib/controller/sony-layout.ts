// The Sony-style drawing: a modern two-grip pad seen from the front, with a touchpad between
// the shoulders and the sticks low in the middle.

import type { ControllerLayout, Zone } from './layouts';
import { arrowKeyPath, roundedRectPath, symmetricPath, type Box } from './shapes';

const AXIS = 395.06;

const TRACKPAD_BOX = { left: 262.88, top: 51.8003, right: 527.239, bottom: 199.436 };
const TRACKPAD_PATH = roundedRectPath(
  { x0: TRACKPAD_BOX.left, y0: TRACKPAD_BOX.top, x1: TRACKPAD_BOX.right, y1: TRACKPAD_BOX.bottom },
  [5.6, 5.6, 29.9, 29.9],
);

const DPAD: Record<'up' | 'down' | 'left' | 'right', Box> = {
  up: { x0: 125.96, y0: 107.65, x1: 165.85, y1: 158.77 },
  down: { x0: 125.96, y0: 183.97, x1: 165.85, y1: 235.09 },
  left: { x0: 83.31, y0: 150.3, x1: 134.42, y1: 190.19 },
  right: { x0: 159.63, y0: 150.3, x1: 210.74, y1: 190.19 },
};
const DPAD_PATHS = {
  up: arrowKeyPath(DPAD.up, 'up'),
  down: arrowKeyPath(DPAD.down, 'down'),
  left: arrowKeyPath(DPAD.left, 'left'),
  right: arrowKeyPath(DPAD.right, 'right'),
};

// The upper shoulders are triggers (rounder on the outer top corner), the lower ones bumpers.
const SHOULDERS = {
  l2: roundedRectPath({ x0: 107.75, y0: 3.05, x1: 206.33, y1: 26.71 }, [15, 9, 3.5, 3.5]),
  l1: roundedRectPath({ x0: 107.95, y0: 29.09, x1: 206.12, y1: 47.16 }, [6, 6, 4, 4]),
  r2: roundedRectPath({ x0: 583.56, y0: 2.5, x1: 682.15, y1: 26.15 }, [9, 15, 3.5, 3.5]),
  r1: roundedRectPath({ x0: 584.32, y0: 29.09, x1: 681.94, y1: 47.15 }, [6, 6, 4, 4]),
};

const FACE = { square: [584.73, 169.12], circle: [701.45, 169.12], cross: [643.09, 225.24], triangle: [643.09, 108.52] } as const;
const FACE_R = 26;
const STICKS = { l3: [269.36, 291.46], r3: [519.48, 291.46] } as const;
const PS: readonly [number, number] = [395.06, 282.48];

const BODY = symmetricPath(AXIS, [AXIS, 38], [
  [[330, 38], [252, 38], [216, 44]],
  [[184, 49.5], [146, 49], [112, 49.5]],
  [[82, 50], [62, 60], [53, 84]],
  [[43, 112], [35, 170], [37, 224]],
  [[39, 284], [52, 358], [76, 408]],
  [[90, 434], [118, 444], [146, 441]],
  [[174, 438], [194, 424], [208, 404]],
  [[222, 390], [244, 387], [272, 388]],
  [[316, 389], [350, 369], [AXIS, 369]],
]);

const f = (n: number) => String(Math.round(n * 100) / 100);

function faceSymbol(id: keyof typeof FACE): string {
  const [x, y] = FACE[id];
  switch (id) {
    case 'square':
      return `<rect x="${f(x - 9.5)}" y="${f(y - 9.5)}" width="19" height="19" rx="1.5"/>`;
    case 'circle':
      return `<circle cx="${f(x)}" cy="${f(y)}" r="10.5"/>`;
    case 'cross':
      return `<path d="M ${f(x - 9)} ${f(y - 9)} L ${f(x + 9)} ${f(y + 9)} M ${f(x + 9)} ${f(y - 9)} L ${f(x - 9)} ${f(y + 9)}"/>`;
    case 'triangle':
      return `<path d="M ${f(x)} ${f(y - 12)} L ${f(x + 11.5)} ${f(y + 7.5)} L ${f(x - 11.5)} ${f(y + 7.5)} Z" stroke-linejoin="round"/>`;
  }
}

const dots = (() => {
  const out: string[] = [];
  for (let row = 0; row < 3; row++) {
    for (let col = -3; col <= 3; col++) {
      if (row === 1 || Math.abs(col) < 3) out.push(`<circle cx="${f(AXIS + col * 7)}" cy="${f(224 + row * 7)}" r="1.5"/>`);
    }
  }
  return out.join('');
})();

const PANEL = 'fill:var(--panel)';
const CUT = 'fill:var(--bg)';

export const SONY_ART = `<g class="sony-art" style="color:var(--ink-strong);fill:var(--bg)" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round">
<defs><clipPath id="trovix-sony-art-clip"><rect x="0" y="0" width="791" height="445"/></clipPath></defs>
<g clip-path="url(#trovix-sony-art-clip)">
<g stroke-width="2.4" style="${PANEL}">${Object.values(SHOULDERS).map((d) => `<path d="${d}"/>`).join('')}</g>
<path d="${BODY}" stroke-width="3" style="${PANEL}"/>
<g fill="none" stroke-width="1.6" stroke-opacity=".35">
<path d="M 56 262 C 66 330 94 394 132 420"/><path d="M ${f(2 * AXIS - 56)} 262 C ${f(2 * AXIS - 66)} 330 ${f(2 * AXIS - 94)} 394 ${f(2 * AXIS - 132)} 420"/>
</g>
<rect x="308.88" y="43.3" width="172.36" height="6" rx="3" stroke-width="1.6" stroke-opacity=".55" style="${CUT}"/>
<path d="${TRACKPAD_PATH}" stroke-width="2.6" style="${PANEL}"/>
<g style="fill:currentColor" stroke="none" opacity=".45">${dots}</g>
<g stroke-width="2.2">
<circle cx="146.5" cy="170.8" r="75" stroke-opacity=".55" style="${CUT}"/>
<circle cx="643.09" cy="166.88" r="88" stroke-opacity=".55" style="${CUT}"/>
${Object.entries(STICKS).map(([, [x, y]]) => `<circle cx="${x}" cy="${y}" r="84" fill="none" stroke-opacity=".3"/><circle cx="${x}" cy="${y}" r="79" style="${CUT}"/>`).join('')}
</g>
<g stroke-width="2.2" style="${PANEL}">
${Object.values(DPAD_PATHS).map((d) => `<path d="${d}"/>`).join('')}
<rect x="219" y="69" width="27" height="46" rx="13"/><rect x="543" y="69" width="27" height="46" rx="13"/>
${Object.keys(FACE).map((k) => `<circle cx="${FACE[k as keyof typeof FACE][0]}" cy="${FACE[k as keyof typeof FACE][1]}" r="${FACE_R}"/>`).join('')}
<circle cx="${PS[0]}" cy="${PS[1]}" r="20"/>
</g>
<g fill="none" stroke-width="2.6">${(Object.keys(FACE) as Array<keyof typeof FACE>).map(faceSymbol).join('')}</g>
<circle cx="${PS[0]}" cy="${PS[1]}" r="11" fill="none" stroke-width="1.6" stroke-opacity=".45"/>
<g stroke="none" style="fill:currentColor;font-family:var(--font-ui, sans-serif)" font-size="9.5" font-weight="600" letter-spacing=".4" text-anchor="middle" opacity=".7">
<text x="232.5" y="62.5">SHARE</text><text x="556.5" y="62.5">OPTIONS</text>
</g>
</g>
</g>`;

const zones: Zone[] = [
  ...(Object.keys(FACE) as Array<keyof typeof FACE>).map(
    (id): Zone => ({ id, shape: 'circle', cx: FACE[id][0], cy: FACE[id][1], r: FACE_R }),
  ),
  { id: 'dpad_up', shape: 'path', d: DPAD_PATHS.up },
  { id: 'dpad_down', shape: 'path', d: DPAD_PATHS.down },
  { id: 'dpad_left', shape: 'path', d: DPAD_PATHS.left },
  { id: 'dpad_right', shape: 'path', d: DPAD_PATHS.right },
  { id: 'share', shape: 'rect', x: 219, y: 69, w: 27, h: 46, rx: 13 },
  { id: 'options', shape: 'rect', x: 543, y: 69, w: 27, h: 46, rx: 13 },
  { id: 'ps', shape: 'circle', cx: PS[0], cy: PS[1], r: 20 },
  { id: 'touchpad_touch', shape: 'path', d: TRACKPAD_PATH },
  { id: 'l2', shape: 'path', d: SHOULDERS.l2 },
  { id: 'l1', shape: 'path', d: SHOULDERS.l1 },
  { id: 'r2', shape: 'path', d: SHOULDERS.r2 },
  { id: 'r1', shape: 'path', d: SHOULDERS.r1 },
];

export const SONY_LAYOUT: ControllerLayout = {
  id: 'sony',
  vbX: 0,
  vbY: 0,
  vbW: 791,
  vbH: 445,
  art: SONY_ART,
  zones,
  centers: {
    square: [584.73, 169.12],
    circle: [701.45, 169.12],
    cross: [643.09, 225.24],
    triangle: [643.09, 108.52],
    dpad_up: [145.9, 130],
    dpad_down: [145.9, 212],
    dpad_left: [108.8, 170],
    dpad_right: [185, 170],
    share: [232.5, 92],
    options: [556.5, 92],
    ps: [395.06, 282.48],
    touchpad_touch: [395.06, 125.6],
    l2: [157, 15],
    l1: [157, 38],
    r2: [632.8, 15],
    r1: [633, 38],
    l3: [269.36, 291.46],
    r3: [519.48, 291.46],
  },
  sticks: [
    { id: 'l3', cx: STICKS.l3[0], cy: STICKS.l3[1], knobR: 51, travel: 24, axisX: 'left_stick_x', axisY: 'left_stick_y' },
    { id: 'r3', cx: STICKS.r3[0], cy: STICKS.r3[1], knobR: 51, travel: 24, axisX: 'right_stick_x', axisY: 'right_stick_y' },
  ],
  trackpad: { path: TRACKPAD_PATH, box: TRACKPAD_BOX },
  zoomByControl: { touchpad_touch: 1.15 },
  freeVbRef: 668,
};
