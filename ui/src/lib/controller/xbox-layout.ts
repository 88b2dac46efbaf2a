// The Xbox-style drawing: offset sticks (left high, right low), the D-pad low on the left,
// bumpers over triggers at the top edge and the guide button at the top centre.

import type { ControllerLayout, Zone } from './layouts';
import { sidedPath, symmetricPath, type Box, type Segment } from './shapes';

const AXIS = 289.4;

// A bumper is a band along the top of a grip, rising towards the middle of the pad.
const BUMPER: readonly Segment[] = [
  [[2, 48], [0, 45.5], [0, 42]],
  [[8, 20], [50, 1], [100, 0]],
  [119, 0],
  [[123, 0], [125, 2.5], [125, 6.5]],
  [125, 17.5],
  [[125, 21.5], [122.5, 24], [118.5, 24]],
  [[80, 24], [36, 31], [6, 48]],
];
// A trigger rises behind its bumper, highest towards the inner end.
const TRIGGER: readonly Segment[] = [
  [[3, 48], [0, 44], [0, 38]],
  [[0, 14], [26, 0], [62, 0]],
  [[100, 0], [127.79, 12], [127.79, 30]],
  [[127.79, 40], [122, 44], [112, 44.5]],
  [[80, 46], [40, 48], [8, 48]],
];

const bumper = (b: Box, side: 'left' | 'right') => sidedPath(b, side, [6, 48], BUMPER);
const trigger = (b: Box, side: 'left' | 'right') => sidedPath(b, side, [8, 48], TRIGGER);

const SHOULDERS = {
  l1: bumper({ x0: 86, y0: 16.5, x1: 211, y1: 64.5 }, 'left'),
  r1: bumper({ x0: 375.5, y0: 16.5, x1: 500.5, y1: 64.5 }, 'right'),
  l2: trigger({ x0: 87, y0: 0.5, x1: 214.79, y1: 48.5 }, 'left'),
  r2: trigger({ x0: 372.01, y0: 0.5, x1: 499.81, y1: 48.5 }, 'right'),
};

const FACE = {
  triangle: [447.71, 88.74, 'Y'],
  circle: [490.57, 131.6, 'B'],
  cross: [447.71, 169.69, 'A'],
  square: [406.05, 130.41, 'X'],
} as const;
const FACE_R = 24;
const STICKS = { l3: [131.05, 128.02], r3: [370.33, 222.07] } as const;
const VIEW: readonly [number, number] = [244.14, 129.21];
const MENU: readonly [number, number] = [333.43, 129.21];
const GUIDE: readonly [number, number] = [289.5, 64];

const DPAD_RECTS = {
  dpad_up: { x: 193, y: 187, w: 26, h: 31 },
  dpad_down: { x: 193, y: 242, w: 26, h: 31 },
  dpad_left: { x: 162, y: 217, w: 31, h: 26 },
  dpad_right: { x: 219, y: 217, w: 31, h: 26 },
} as const;
const DPAD_CROSS =
  'M 198 187 L 214 187 C 216.76 187 219 189.24 219 192 L 219 217 L 245 217 C 247.76 217 250 219.24 250 222 ' +
  'L 250 238 C 250 240.76 247.76 243 245 243 L 219 243 L 219 268 C 219 270.76 216.76 273 214 273 L 198 273 ' +
  'C 195.24 273 193 270.76 193 268 L 193 243 L 167 243 C 164.24 243 162 240.76 162 238 L 162 222 ' +
  'C 162 219.24 164.24 217 167 217 L 193 217 L 193 192 C 193 189.24 195.24 187 198 187 Z';
// Small arrow heads on the cross, pointing out of its middle (206, 230).
const DPAD_ARROWS =
  'M 206 193 L 210.5 199 L 201.5 199 Z M 206 267 L 210.5 261 L 201.5 261 Z ' +
  'M 168 230 L 174 225.5 L 174 234.5 Z M 244 230 L 238 225.5 L 238 234.5 Z';

const BODY = symmetricPath(AXIS, [AXIS, 33], [
  [[262, 33], [234, 35], [214, 38.5]],
  [[210, 39.5], [207, 40.3], [204.5, 40.5]],
  // Along the bumper's lower edge, so that the bumper lies on the shell.
  [[166, 40.5], [122, 47.5], [92, 64.5]],
  [[74, 74.5], [60, 87], [52, 104]],
  [[42, 128], [40, 160], [42, 196]],
  [[45, 240], [56, 290], [72, 322]],
  [[86, 348], [110, 356], [132, 350]],
  [[152, 344], [166, 326], [182, 308]],
  [[198, 294], [232, 290], [AXIS, 290]],
]);

const PANEL = 'fill:var(--panel)';
const CUT = 'fill:var(--bg)';

export const XBOX_ART = `<svg class="xbox-art" x="0" y="0" width="586" height="421" viewBox="0 0 586 421" overflow="visible">
<g style="color:var(--ink-strong);fill:var(--bg)" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round">
<g stroke-width="2.4" style="${PANEL}"><path d="${SHOULDERS.l2}"/><path d="${SHOULDERS.r2}"/></g>
<path d="${BODY}" stroke-width="3" style="${PANEL}"/>
<g stroke-width="2.4" opacity=".3" style="fill:currentColor"><path d="${SHOULDERS.l1}"/><path d="${SHOULDERS.r1}"/></g>
<g stroke-width="2.2">
${Object.values(STICKS).map(([x, y]) => `<circle cx="${x}" cy="${y}" r="54" fill="none" stroke-opacity=".3"/><circle cx="${x}" cy="${y}" r="46" style="${CUT}"/>`).join('')}
<circle cx="206" cy="230" r="52" stroke-opacity=".55" style="${CUT}"/>
</g>
<g stroke-width="2.2" style="${PANEL}">
<path d="${DPAD_CROSS}"/>
${Object.values(FACE).map(([x, y]) => `<circle cx="${x}" cy="${y}" r="${FACE_R}"/>`).join('')}
<circle cx="${VIEW[0]}" cy="${VIEW[1]}" r="16"/><circle cx="${MENU[0]}" cy="${MENU[1]}" r="16"/>
<circle cx="${GUIDE[0]}" cy="${GUIDE[1]}" r="20"/>
</g>
<path d="${DPAD_ARROWS}" stroke="none" style="fill:currentColor" opacity=".5"/>
<circle cx="${GUIDE[0]}" cy="${GUIDE[1]}" r="12" fill="none" stroke-width="1.8" stroke-opacity=".5"/>
<g fill="none" stroke-width="1.8">
<rect x="${VIEW[0] - 6.5}" y="${VIEW[1] - 5.5}" width="9" height="7" rx="1.5"/><path d="M ${VIEW[0] - 3} ${VIEW[1] + 4.5} L ${VIEW[0] + 6.5} ${VIEW[1] + 4.5} L ${VIEW[0] + 6.5} ${VIEW[1] - 2}"/>
<path d="M ${MENU[0] - 6} ${MENU[1] - 4.5} L ${MENU[0] + 6} ${MENU[1] - 4.5} M ${MENU[0] - 6} ${MENU[1]} L ${MENU[0] + 6} ${MENU[1]} M ${MENU[0] - 6} ${MENU[1] + 4.5} L ${MENU[0] + 6} ${MENU[1] + 4.5}"/>
</g>
<g stroke="none" style="fill:currentColor;font-family:var(--font-ui, sans-serif)" font-size="21" font-weight="600" text-anchor="middle">
${Object.values(FACE).map(([x, y, letter]) => `<text x="${x}" y="${y + 7.5}">${letter}</text>`).join('')}
</g>
</g>
</svg>`;

const zones: Zone[] = [
  ...(Object.keys(FACE) as Array<keyof typeof FACE>).map(
    (id): Zone => ({ id, shape: 'circle', cx: FACE[id][0], cy: FACE[id][1], r: FACE_R }),
  ),
  ...(Object.keys(DPAD_RECTS) as Array<keyof typeof DPAD_RECTS>).map((id): Zone => ({ id, shape: 'rect', ...DPAD_RECTS[id], rx: 5 })),
  { id: 'share', shape: 'circle', cx: VIEW[0], cy: VIEW[1], r: 16 },
  { id: 'options', shape: 'circle', cx: MENU[0], cy: MENU[1], r: 16 },
  { id: 'ps', shape: 'circle', cx: GUIDE[0], cy: GUIDE[1], r: 20 },
  // The art draws the bumpers over the triggers; so do the zones, or the trigger zones would
  // take the clicks on most of each bumper.
  { id: 'l2', shape: 'path', d: SHOULDERS.l2 },
  { id: 'r2', shape: 'path', d: SHOULDERS.r2 },
  { id: 'l1', shape: 'path', d: SHOULDERS.l1 },
  { id: 'r1', shape: 'path', d: SHOULDERS.r1 },
];

export const XBOX_LAYOUT: ControllerLayout = {
  id: 'xbox',
  vbX: 36,
  vbY: -12,
  vbW: 515,
  vbH: 370,
  art: XBOX_ART,
  zones,
  centers: {
    triangle: [447.71, 88.74],
    circle: [490.57, 131.6],
    cross: [447.71, 169.69],
    square: [406.05, 130.41],
    dpad_up: [206, 202],
    dpad_down: [206, 258],
    dpad_left: [178, 230],
    dpad_right: [234, 230],
    share: [244.14, 129.21],
    options: [333.43, 129.21],
    ps: [289.5, 64],
    l1: [148, 40],
    r1: [438, 40],
    l2: [150, 24],
    r2: [436, 24],
    l3: [131.05, 128.02],
    r3: [370.33, 222.07],
  },
  sticks: [
    { id: 'l3', cx: STICKS.l3[0], cy: STICKS.l3[1], knobR: 27.98, travel: 14, axisX: 'left_stick_x', axisY: 'left_stick_y' },
    { id: 'r3', cx: STICKS.r3[0], cy: STICKS.r3[1], knobR: 27.98, travel: 14, axisX: 'right_stick_x', axisY: 'right_stick_y' },
  ],
  trackpad: null,
  zoomByControl: {},
  freeVbRef: 448,
};
