// Pure maths of the controller drawing: knob and finger positions, the focus zoom onto the
// space the editor dock leaves free, and the short linger of a lifted finger's dot.

import { DEFAULT_ZOOM, type ControllerLayout, type StickKnob, type TrackpadBox } from './layouts';

export interface Point {
  x: number;
  y: number;
}

/** Where a stick knob is drawn for its two axis values. */
export function knobPosition(stick: StickKnob, valueX: number, valueY: number): Point {
  return { x: stick.cx + valueX * stick.travel, y: stick.cy + valueY * stick.travel };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Where a finger dot is drawn on the touchpad for its x and y values (-1..1). */
export function fingerPosition(box: TrackpadBox, valueX: number, valueY: number): Point {
  const v = clamp(valueX, -1, 1);
  const w = clamp(valueY, -1, 1);
  return {
    x: box.left + ((v + 1) / 2) * (box.right - box.left),
    y: box.top + ((w + 1) / 2) * (box.bottom - box.top),
  };
}

/** Middle of the free space (x0, y0) and its width F, all in drawing units. */
export interface FreeArea {
  x0: number;
  y0: number;
  F: number;
}

export const INITIAL_FREE_AREA: FreeArea = { x0: 300, y0: 222, F: 600 };

/**
 * The SVG element's box and the window's, both as getBoundingClientRect gives them: one engine
 * gives them in window pixels, another before the page-wide zoom; the free area only needs
 * them in the same units.
 */
export interface ScreenBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The free area left of the dock, below `freeTop` (where the page's banners end) and above
 * `freeBottom` (where its footer starts), measured from the drawing's on-screen box and the
 * window's inner size. A box without width or height (not laid out yet) keeps `previous`.
 */
export function measureFreeArea(
  previous: FreeArea,
  layout: ControllerLayout,
  box: ScreenBox,
  windowWidth: number,
  windowHeight: number,
  dockW: number,
  freeTop = 0,
  freeBottom = windowHeight,
): FreeArea {
  if (!(box.width > 0) || !(box.height > 0)) return previous;
  const freeW = windowWidth - dockW;
  const bottom = Math.min(Math.max(0, freeBottom), windowHeight);
  const top = Math.min(Math.max(0, freeTop), bottom);
  return {
    x0: layout.vbX + ((freeW / 2 - box.left) / box.width) * layout.vbW,
    y0: layout.vbY + (((top + bottom) / 2 - box.top) / box.height) * layout.vbH,
    F: (freeW / box.width) * layout.vbW,
  };
}

/** The zoom factor for a focused control, scaled by how much free width there is. */
export function zoomFactor(layout: ControllerLayout, head: string, free: FreeArea): number {
  const base = Object.hasOwn(layout.zoomByControl, head) ? layout.zoomByControl[head] : DEFAULT_ZOOM;
  return base * clamp(free.F / layout.freeVbRef, 0.7, 1.25);
}

/**
 * The scene's move and zoom, in drawing units: moved by (tx, ty), scaled by s, moved by
 * (ux, uy), so the focused control's centre lands in the middle of the free area. Without a
 * focus, or without a centre for it, the scene stays where it is (the identity).
 */
export interface SceneView {
  tx: number;
  ty: number;
  s: number;
  ux: number;
  uy: number;
}

export const IDENTITY_VIEW: SceneView = { tx: 0, ty: 0, s: 1, ux: 0, uy: 0 };

export function sceneView(layout: ControllerLayout, head: string | null, free: FreeArea): SceneView {
  if (head === null || !Object.hasOwn(layout.centers, head)) return IDENTITY_VIEW;
  const [cx, cy] = layout.centers[head];
  return { tx: free.x0, ty: free.y0, s: zoomFactor(layout, head, free), ux: -cx, uy: -cy };
}

/**
 * The view as an SVG transform attribute: plain user units, never CSS pixels, which one web
 * engine scales by the page-wide zoom inside SVG and another does not.
 */
export function svgTransform(view: SceneView): string | undefined {
  const { tx, ty, s, ux, uy } = view;
  if (tx === 0 && ty === 0 && s === 1 && ux === 0 && uy === 0) return undefined;
  return `translate(${tx} ${ty}) scale(${s}) translate(${ux} ${uy})`;
}

/** Room around a knob's cap in its own box, in drawing units: its ring's stroke and its glow. */
export const KNOB_MARGIN = 24;

/** A box over the drawing in percent of the drawing's width and height. */
export interface PercentBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a stick knob's own box lies over the drawing at rest: its cap and KNOB_MARGIN around it. */
export function knobBox(layout: ControllerLayout, stick: StickKnob): PercentBox {
  const r = stick.knobR + KNOB_MARGIN;
  return {
    left: ((stick.cx - r - layout.vbX) / layout.vbW) * 100,
    top: ((stick.cy - r - layout.vbY) / layout.vbH) * 100,
    width: ((2 * r) / layout.vbW) * 100,
    height: ((2 * r) / layout.vbH) * 100,
  };
}

/**
 * A knob's move from its rest point to `at` as a CSS transform, in percent of its own box: it
 * follows the drawing's size on screen without measuring it. None at rest.
 */
export function knobTransform(stick: StickKnob, at: Point): string | undefined {
  if (at.x === stick.cx && at.y === stick.cy) return undefined;
  const size = 2 * (stick.knobR + KNOB_MARGIN);
  return `translate(${((at.x - stick.cx) / size) * 100}%, ${((at.y - stick.cy) / size) * 100}%)`;
}

/**
 * The scene's view as the CSS transform of a layer lying exactly over the drawing, about the
 * layer's top left corner and in percent of its box, so what the layer holds zooms with the
 * drawing at any size. None for the identity.
 */
export function layerTransform(layout: ControllerLayout, view: SceneView): string | undefined {
  const { tx, ty, s, ux, uy } = view;
  if (tx === 0 && ty === 0 && s === 1 && ux === 0 && uy === 0) return undefined;
  // The drawing's point p goes to t + s (p + u); the layer's origin is the view box's corner.
  const dx = tx + s * (ux + layout.vbX) - layout.vbX;
  const dy = ty + s * (uy + layout.vbY) - layout.vbY;
  return `translate(${(dx / layout.vbW) * 100}%, ${(dy / layout.vbH) * 100}%) scale(${s})`;
}

/** The timing curve cubic-bezier(x1, y1, x2, y2) as an easing function of 0..1. */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (t: number) => number {
  const at = (a: number, b: number, u: number) => 3 * a * u * (1 - u) ** 2 + 3 * b * u * u * (1 - u) + u ** 3;
  const slope = (a: number, b: number, u: number) => 3 * a * (1 - u) ** 2 + 6 * (b - a) * u * (1 - u) + 3 * (1 - b) * u * u;
  return (t) => {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    // The curve's parameter for this x: Newton's steps, bisection where the slope is flat.
    let u = t;
    for (let i = 0; i < 8; i++) {
      const d = slope(x1, x2, u);
      if (Math.abs(d) < 1e-6) break;
      u = Math.min(1, Math.max(0, u - (at(x1, x2, u) - t) / d));
    }
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 30 && Math.abs(at(x1, x2, u) - t) > 1e-7; i++) {
      if (at(x1, x2, u) < t) lo = u;
      else hi = u;
      u = (lo + hi) / 2;
    }
    return at(y1, y2, u);
  };
}

/** The zoom's glide: 0.42 s along cubic-bezier(0.22, 1, 0.36, 1). */
export const ZOOM_MS = 420;
export const zoomEasing = cubicBezier(0.22, 1, 0.36, 1);

/** How long a lifted finger's dot stays before it hides. */
export const FINGER_LINGER_MS = 80;

export interface Timers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface FingerDot {
  shown: boolean;
  x: number;
  y: number;
}

/**
 * One finger's dot. `update` takes the touch control's pressed state and the finger's x and y
 * values on every change; `onChange` gets the dot whenever it moves, shows or hides. A lift
 * keeps the dot in place for FINGER_LINGER_MS, and a touch within that time cancels the hide,
 * so a quick lift and touch does not flicker.
 */
export function createFingerDot(box: TrackpadBox, timers: Timers, onChange: (dot: FingerDot) => void) {
  let dot: FingerDot = { shown: false, x: 0, y: 0 };
  let wasPressed = false;
  let pendingHide: unknown = null;

  const cancelHide = () => {
    if (pendingHide !== null) timers.clearTimeout(pendingHide);
    pendingHide = null;
  };

  return {
    update(pressed: boolean, valueX: number, valueY: number): void {
      if (pressed) {
        cancelHide();
        const { x, y } = fingerPosition(box, valueX, valueY);
        if (!dot.shown || dot.x !== x || dot.y !== y) {
          dot = { shown: true, x, y };
          onChange(dot);
        }
      } else if (wasPressed && dot.shown) {
        cancelHide();
        pendingHide = timers.setTimeout(() => {
          pendingHide = null;
          dot = { ...dot, shown: false };
          onChange(dot);
        }, FINGER_LINGER_MS);
      }
      wasPressed = pressed;
    },
    /** Drops a pending hide (when the view goes away). */
    dispose(): void {
      cancelHide();
    },
  };
}
