import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  FINGER_LINGER_MS,
  INITIAL_FREE_AREA,
  createFingerDot,
  fingerPosition,
  knobBox,
  knobPosition,
  knobTransform,
  layerTransform,
  measureFreeArea,
  cubicBezier,
  sceneView,
  svgTransform,
  zoomFactor,
  type FingerDot,
  type FreeArea,
  type Point,
  type SceneView,
  type ScreenBox,
} from './geometry';
import { SONY_LAYOUT, XBOX_LAYOUT, type ControllerLayout, type StickKnob } from './layouts';

// Applies the transform attribute svgTransform writes for a view to a drawing point.
function applyTransform(view: SceneView, [x, y]: readonly [number, number]): [number, number] {
  const t = svgTransform(view) ?? 'translate(0 0) scale(1) translate(0 0)';
  const m = t.match(/^translate\((\S+) (\S+)\) scale\((\S+)\) translate\((\S+) (\S+)\)$/);
  if (!m) throw new Error(`unexpected transform ${t}`);
  const [tx, ty, s, ux, uy] = m.slice(1).map(Number);
  return [tx + s * (x + ux), ty + s * (y + uy)];
}

// Where a drawing point shows on screen when the SVG element occupies `box`.
function toScreen(layout: ControllerLayout, box: ScreenBox, [x, y]: readonly [number, number]): [number, number] {
  return [box.left + ((x - layout.vbX) / layout.vbW) * box.width, box.top + ((y - layout.vbY) / layout.vbH) * box.height];
}

describe('focus zoom', () => {
  // The drawing filling a 1600 x 900 window from its left edge, 100 px down.
  const sonyBox: ScreenBox = { left: 0, top: 100, width: 1200, height: (1200 * 445) / 791 };

  it('centres the touchpad, head of the touchpad_x cluster, with its own factor', () => {
    const free = measureFreeArea(INITIAL_FREE_AREA, SONY_LAYOUT, sonyBox, 1600, 900, 400);
    const t = sceneView(SONY_LAYOUT, 'touchpad_touch', free);
    const widthFactor = Math.min(1.25, Math.max(0.7, free.F / 668));
    expect(zoomFactor(SONY_LAYOUT, 'touchpad_touch', free)).toBeCloseTo(1.15 * widthFactor, 10);
    expect([t.ux, t.uy]).toEqual([-395.06, -125.6]);
    const [x, y] = applyTransform(t, [395.06, 125.6]);
    expect(x).toBeCloseTo(free.x0, 9);
    expect(y).toBeCloseTo(free.y0, 9);
  });

  it.each([
    [0, 800],
    [400, 600],
  ])('with a dock of %i px puts the focused control at x %i px, mid-height', (dockW, screenX) => {
    const free = measureFreeArea(INITIAL_FREE_AREA, SONY_LAYOUT, sonyBox, 1600, 900, dockW);
    const t = sceneView(SONY_LAYOUT, 'cross', free);
    const [sx, sy] = toScreen(SONY_LAYOUT, sonyBox, applyTransform(t, SONY_LAYOUT.centers.cross));
    expect(sx).toBeCloseTo(screenX, 6);
    expect(sy).toBeCloseTo(450, 6);
    expect(free.F).toBeCloseTo(((1600 - dockW) / 1200) * 791, 9);
  });

  it.each([
    [0, 900, 450],
    [300, 900, 600],
    [300, 853, 576.5],
    [2000, 853, 853],
    [-10, 2000, 450],
  ])('with the banners ending at %i px and the footer at %i px puts the focused control at y %d px, mid-way between', (freeTop, freeBottom, screenY) => {
    const free = measureFreeArea(INITIAL_FREE_AREA, SONY_LAYOUT, sonyBox, 1600, 900, 400, freeTop, freeBottom);
    const [sx, sy] = toScreen(SONY_LAYOUT, sonyBox, applyTransform(sceneView(SONY_LAYOUT, 'cross', free), SONY_LAYOUT.centers.cross));
    expect(sx).toBeCloseTo(600, 6);
    expect(sy).toBeCloseTo(screenY, 6);
  });

  it('counts from the view box origin of a drawing that does not start at 0, 0', () => {
    const box: ScreenBox = { left: 50, top: 20, width: 1030, height: 740 };
    const free = measureFreeArea(INITIAL_FREE_AREA, XBOX_LAYOUT, box, 1400, 800, 400);
    expect(free.x0).toBeCloseTo(36 + ((500 - 50) / 1030) * 515, 9);
    expect(free.y0).toBeCloseTo(-12 + ((400 - 20) / 740) * 370, 9);
    const [sx, sy] = toScreen(XBOX_LAYOUT, box, applyTransform(sceneView(XBOX_LAYOUT, 'l3', free), XBOX_LAYOUT.centers.l3));
    expect(sx).toBeCloseTo(500, 6);
    expect(sy).toBeCloseTo(400, 6);
  });

  it.each([
    ['narrow free space', 100, 0.7],
    ['reference width', 448, 1],
    ['in between', 500, 500 / 448],
    ['wide free space', 2000, 1.25],
  ])('scales the default zoom by the free width: %s', (_, F, widthFactor) => {
    expect(zoomFactor(XBOX_LAYOUT, 'cross', { x0: 0, y0: 0, F })).toBeCloseTo(1.7 * widthFactor, 10);
  });

  it.each([
    { width: 0, height: 300 },
    { width: 500, height: 0 },
  ])('a box of $width x $height changes nothing', ({ width, height }) => {
    const previous: FreeArea = { x0: 1, y0: 2, F: 3 };
    expect(measureFreeArea(previous, SONY_LAYOUT, { left: 10, top: 10, width, height }, 1600, 900, 400)).toBe(previous);
  });

  it('starts from the free area 300, 222, 600', () => {
    expect(INITIAL_FREE_AREA).toEqual({ x0: 300, y0: 222, F: 600 });
  });

  it.each([null, 'gyro_x', 'touchpad_touch'])('leaves the scene alone for focus %j without a centre', (head) => {
    expect(svgTransform(sceneView(XBOX_LAYOUT, head, INITIAL_FREE_AREA))).toBeUndefined();
  });

  it('glides along cubic-bezier(0.22, 1, 0.36, 1)', () => {
    const ease = cubicBezier(0.22, 1, 0.36, 1);
    expect([ease(0), ease(1)]).toEqual([0, 1]);
    // Points on the curve: x(u) and y(u) for a few parameters u.
    for (const u of [0.1, 0.3, 0.5, 0.8]) {
      const x = 3 * 0.22 * u * (1 - u) ** 2 + 3 * 0.36 * u * u * (1 - u) + u ** 3;
      const y = 3 * u * (1 - u) ** 2 + 3 * u * u * (1 - u) + u ** 3;
      expect(ease(x)).toBeCloseTo(y, 6);
    }
    const linear = cubicBezier(0.25, 0.25, 0.75, 0.75);
    for (const t of [0.2, 0.6]) expect(linear(t)).toBeCloseTo(t, 6);
  });
});

describe('knobs', () => {
  it.each([
    [SONY_LAYOUT, 24],
    [XBOX_LAYOUT, 14],
  ])('a stick at (1, -1) moves its knob right and up by the travel', (layout, travel) => {
    for (const stick of layout.sticks) {
      expect(knobPosition(stick, 1, -1)).toEqual({ x: stick.cx + travel, y: stick.cy - travel });
      expect(knobPosition(stick, 0, 0)).toEqual({ x: stick.cx, y: stick.cy });
    }
  });

  // Where the middle of a knob's own box shows on screen: its box over the drawing's `box`, moved
  // by its own transform, then by the layer's about the drawing's top left corner, as CSS does.
  function knobOnScreen(layout: ControllerLayout, box: ScreenBox, stick: StickKnob, at: Point, view: SceneView): [number, number] {
    const own = knobBox(layout, stick);
    const w = (own.width / 100) * box.width;
    const h = (own.height / 100) * box.height;
    const move = (knobTransform(stick, at) ?? 'translate(0%, 0%)').match(/^translate\((\S+)%, (\S+)%\)$/);
    const layer = (layerTransform(layout, view) ?? 'translate(0%, 0%) scale(1)').match(/^translate\((\S+)%, (\S+)%\) scale\((\S+)\)$/);
    if (!move || !layer) throw new Error('unexpected transform');
    const [mx, my] = move.slice(1).map(Number);
    const [lx, ly, s] = layer.slice(1).map(Number);
    const x = (own.left / 100) * box.width + w / 2 + (mx / 100) * w;
    const y = (own.top / 100) * box.height + h / 2 + (my / 100) * h;
    return [box.left + (lx / 100) * box.width + s * x, box.top + (ly / 100) * box.height + s * y];
  }

  it.each([
    [SONY_LAYOUT, null],
    [SONY_LAYOUT, 'l3'],
    [SONY_LAYOUT, 'cross'],
    [XBOX_LAYOUT, 'r3'],
    [XBOX_LAYOUT, 'l1'],
  ])('a knob on its own layer shows where the drawing puts its stick (%#: zoomed onto %s)', (layout, head) => {
    const box: ScreenBox = { left: 37, top: 90, width: 640, height: (640 * layout.vbH) / layout.vbW };
    const view = sceneView(layout, head, measureFreeArea(INITIAL_FREE_AREA, layout, box, 1000, 600, 360, 40, 560));
    for (const stick of layout.sticks)
      for (const [vx, vy] of [[0, 0], [1, -1], [-0.4, 0.7]]) {
        const at = knobPosition(stick, vx, vy);
        const [x, y] = knobOnScreen(layout, box, stick, at, view);
        const [wx, wy] = toScreen(layout, box, applyTransform(view, [at.x, at.y]));
        expect(x).toBeCloseTo(wx, 6);
        expect(y).toBeCloseTo(wy, 6);
      }
  });
});

describe('finger dots', () => {
  const box = { left: 262.88, top: 51.8003, right: 527.239, bottom: 199.436 };

  it.each([
    [-1, -1, box.left, box.top],
    [1, 1, box.right, box.bottom],
    [0, 0, (box.left + box.right) / 2, (box.top + box.bottom) / 2],
    [3, -2, box.right, box.top],
  ])('values (%d, %d) put the dot at (%d, %d)', (v, w, x, y) => {
    const p = fingerPosition(box, v, w);
    expect(p.x).toBeCloseTo(x, 9);
    expect(p.y).toBeCloseTo(y, 9);
  });

  describe('linger after a lift', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    const start = () => {
      const seen: FingerDot[] = [];
      const dot = createFingerDot(box, globalThis, (d) => seen.push(d));
      return { dot, seen, last: () => seen[seen.length - 1] };
    };

    it(`keeps the dot in place for ${FINGER_LINGER_MS} ms, then hides it`, () => {
      const { dot, last } = start();
      dot.update(true, -1, -1);
      dot.update(false, 1, 1);
      vi.advanceTimersByTime(79);
      expect(last()).toEqual({ shown: true, x: box.left, y: box.top });
      vi.advanceTimersByTime(1);
      expect(last()).toEqual({ shown: false, x: box.left, y: box.top });
    });

    it('a touch within the linger cancels the hide without a flicker', () => {
      const { dot, seen } = start();
      dot.update(true, 0, 0);
      dot.update(false, 0, 0);
      vi.advanceTimersByTime(60);
      dot.update(true, 1, 1);
      vi.advanceTimersByTime(500);
      expect(seen.every((d) => d.shown)).toBe(true);
      expect(seen[seen.length - 1]).toEqual({ shown: true, x: box.right, y: box.bottom });
    });

    it('a release without a touch and a disposed dot schedule nothing', () => {
      const { dot, seen } = start();
      dot.update(false, 0, 0);
      expect(vi.getTimerCount()).toBe(0);
      dot.update(true, 0, 0);
      dot.update(false, 0, 0);
      dot.dispose();
      expect(vi.getTimerCount()).toBe(0);
      expect(seen).toEqual([{ shown: true, ...fingerPosition(box, 0, 0) }]);
    });

    it('shows the dot exactly while touched or within the linger of the last lift (random sequences)', () => {
      const seed = Number(process.env.SEED ?? Date.now() % 100000);
      let state = seed;
      const random = () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
      const { dot, last } = start();
      let pressed = false;
      let releasedAt = -Infinity;
      let now = 0;
      try {
        for (let step = 0; step < 400; step++) {
          const wait = Math.floor(random() * 120);
          vi.advanceTimersByTime(wait);
          now += wait;
          const next = random() < 0.5;
          if (pressed && !next) releasedAt = now;
          pressed = next;
          dot.update(pressed, random() * 2 - 1, random() * 2 - 1);
          const expected = pressed || now - releasedAt < FINGER_LINGER_MS;
          expect(last()?.shown ?? false).toBe(expected);
        }
      } catch (e) {
        console.error(`finger dot sequence failed with SEED=${seed}`);
        throw e;
      }
    });
  });
});
