// The geometry of the two pad drawings: view box, line art, clickable zones, zoom centres,
// stick knobs and touchpad. All coordinates are in the drawing's own units.

import { SONY_ART, SONY_LAYOUT } from './sony-layout';
import { XBOX_ART, XBOX_LAYOUT } from './xbox-layout';

export type Zone =
  | { id: string; shape: 'circle'; cx: number; cy: number; r: number }
  | { id: string; shape: 'rect'; x: number; y: number; w: number; h: number; rx: number }
  | { id: string; shape: 'path'; d: string };

export interface StickKnob {
  id: 'l3' | 'r3';
  cx: number;
  cy: number;
  knobR: number;
  /** Displacement at full deflection. */
  travel: number;
  axisX: string;
  axisY: string;
}

export interface TrackpadBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Trackpad {
  path: string;
  box: TrackpadBox;
}

export interface ControllerLayout {
  id: 'sony' | 'xbox';
  vbX: number;
  vbY: number;
  vbW: number;
  vbH: number;
  /** SVG markup of the line art. */
  art: string;
  /** Clickable zones in drawing order. */
  zones: readonly Zone[];
  /** The point the focus zoom centres on, per control. */
  centers: Readonly<Record<string, readonly [number, number]>>;
  sticks: readonly StickKnob[];
  trackpad: Trackpad | null;
  zoomByControl: Readonly<Record<string, number>>;
  /** Free width, in drawing units, at which a zoom factor is used unscaled. */
  freeVbRef: number;
}

export const DEFAULT_ZOOM = 1.7;

export const LAYOUTS: Readonly<Record<string, ControllerLayout>> = {
  sony: SONY_LAYOUT,
  xbox: XBOX_LAYOUT,
  generic: XBOX_LAYOUT,
};

/** The drawing for a controller family; an unknown family gets the sony drawing. */
export function layoutFor(family: string): ControllerLayout {
  return Object.hasOwn(LAYOUTS, family) ? LAYOUTS[family] : SONY_LAYOUT;
}

export { SONY_ART, SONY_LAYOUT, XBOX_ART, XBOX_LAYOUT };
