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

/** The SVG element's on-screen box, in page pixels. */
export interface ScreenBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The free area left of the dock, measured from the drawing's on-screen box and the window's
 * inner size. A box without width or height (not laid out yet) keeps `previous`.
 */
export function measureFreeArea(
  previous: FreeArea,
  layout: ControllerLayout,
  box: ScreenBox,
  windowWidth: number,
  windowHeight: number,
  dockW: number,
): FreeArea {
  if (!(box.width > 0) || !(box.height > 0)) return previous;
  const freeW = windowWidth - dockW;
  return {
    x0: layout.vbX + ((freeW / 2 - box.left) / box.width) * layout.vbW,
    y0: layout.vbY + ((windowHeight / 2 - box.top) / box.height) * layout.vbH,
    F: (freeW / box.width) * layout.vbW,
  };
}

/** The zoom factor for a focused control, scaled by how much free width there is. */
export function zoomFactor(layout: ControllerLayout, head: string, free: FreeArea): number {
  const base = Object.hasOwn(layout.zoomByControl, head) ? layout.zoomByControl[head] : DEFAULT_ZOOM;
  return base * clamp(free.F / layout.freeVbRef, 0.7, 1.25);
}

/**
 * The CSS transform of the scene (about the view box origin) that puts the focused control's
 * centre in the middle of the free area; "none" without a focus or without a centre for it.
 */
export function sceneTransform(layout: ControllerLayout, head: string | null, free: FreeArea): string {
  if (head === null || !Object.hasOwn(layout.centers, head)) return 'none';
  const [cx, cy] = layout.centers[head];
  const zoom = zoomFactor(layout, head, free);
  return `translate(${free.x0}px, ${free.y0}px) scale(${zoom}) translate(${-cx}px, ${-cy}px)`;
}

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
