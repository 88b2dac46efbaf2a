// The main page's pure rules: which control a press selects, the touchpad axis a finger picks,
// what the footer's readout says, and how the drawing's frame fits the window.

import { bindingFor, isGlobal } from '../stores/mapping.svelte';
import type { ControlState } from '../stores/pad.svelte';
import { controlLabel, targetReadout } from '../controls/labels';
import { MOTION_CONTROLS } from '../controls/tables';

export type TouchpadAxis = 'touchpad_x' | 'touchpad_y';

/** The frame's layout width, and the footer's height plus its border. */
export const FRAME_WIDTH = 720;
export const FOOTER_SPACE = 47;

export const TOUCH_MOVE = 0.06;
// Values arrive as floats: 0.56 - 0.5 is a hair above 0.06 and must still count as 0.06.
const TOUCH_EPSILON = 1e-9;

/** The controls pressed now, in PadStore order. */
export function pressedControls(controls: Record<string, ControlState>): string[] {
  return Object.keys(controls).filter((c) => controls[c].pressed);
}

/**
 * The control a set of new presses selects: the touchpad click, the touch as the last axis, else
 * the first. A digital stick axis is never picked: its push is edited as the direction it presses.
 */
export function newPressPick(
  presses: readonly string[],
  lastAxis: TouchpadAxis,
  digitalAxes: readonly string[] = [],
): string | null {
  const newPresses = presses.filter((c) => !digitalAxes.includes(c));
  if (newPresses.length === 0) return null;
  if (newPresses.includes('touchpad_click')) return 'touchpad_click';
  if (newPresses.includes('touchpad_touch')) return lastAxis;
  return newPresses[0];
}

/** The axis a finger moved along, once it moved more than 0.06 from the anchor; x on a tie. */
export function touchpadPick(
  anchor: { x: number; y: number },
  now: { x: number; y: number },
): TouchpadAxis | null {
  const dx = Math.abs(now.x - anchor.x);
  const dy = Math.abs(now.y - anchor.y);
  if (Math.max(dx, dy) <= TOUCH_MOVE + TOUCH_EPSILON) return null;
  return Math.abs(dx - dy) <= TOUCH_EPSILON || dx > dy ? 'touchpad_x' : 'touchpad_y';
}

export const TOUCHPAD_SELECTIONS: readonly string[] = ['touchpad_touch', 'touchpad_click', 'touchpad_x', 'touchpad_y'];

/** Selection rule: a motion axis opens the motion editor, anything else the binding editor. */
export function selectionFor(control: string): { selected: string | null; motionOpen: boolean } {
  return MOTION_CONTROLS.includes(control)
    ? { selected: null, motionOpen: true }
    : { selected: control, motionOpen: false };
}

/** Controls whose toggle is on in the layer, where that layer's binding still toggles. */
export function toggledControls(toggles: Record<string, boolean>, layer: string): string[] {
  const on: string[] = [];
  for (const [key, value] of Object.entries(toggles)) {
    if (!value) continue;
    const colon = key.lastIndexOf(':');
    if (colon < 0) continue;
    const control = key.slice(0, colon);
    if (key.slice(colon + 1) !== layer) continue;
    if (bindingFor(control, layer)?.behavior === 'toggle') on.push(control);
  }
  return on;
}

/**
 * The control the footer reads: the first one held, else the last one pressed. A digital stick
 * axis plays nothing itself: the direction it presses is read instead.
 */
export function readoutControl(
  controls: Record<string, ControlState>,
  lastActive: string | null,
  digitalAxes: readonly string[] = [],
): string | null {
  return pressedControls(controls).find((c) => !digitalAxes.includes(c)) ?? lastActive ?? null;
}

export interface Readout {
  label: string;
  global: boolean;
  value: string;
  tag: string;
}

export function readoutFor(control: string, layer: string): Readout {
  const { value, tag } = targetReadout(bindingFor(control, layer));
  return { label: controlLabel(control), global: layer !== 'base' && isGlobal(control), value, tag };
}

export interface Fit {
  scale: number;
  /** The frame height to send with set_aspect_ratio, none when nothing is to be sent. */
  height: number | null;
  /** The unscaled height the frame keeps free under the header for the engine notice. */
  room: number;
}

/**
 * Fits the 720 px frame: full width in clean view, else the largest that shows it whole above the
 * footer. `notice` is the unscaled height of the engine notice with its gaps, drawn outside the
 * frame at its own size under the header; `header` is the header's height, whose parts keep their
 * size on screen too, so below a scale of 1 they reach past the header's scaled box and the
 * notice's room grows by that much. The height sent includes the room at the new scale.
 */
export function fitFrame(
  frameHeight: number,
  width: number,
  height: number,
  clean: boolean,
  notice = 0,
  header = 0,
): Fit | null {
  if (clean) return { scale: width / FRAME_WIDTH, height: null, room: notice };
  const available = height - FOOTER_SPACE;
  if (frameHeight <= 0 || width <= 0 || available - notice <= 0) return null;
  const largest = (fixed: number, scaled: number) => Math.min(width / FRAME_WIDTH, (available - fixed) / scaled);
  let scale = largest(notice, frameHeight);
  if (notice > 0 && scale < 1) scale = largest(notice + header, frameHeight - header);
  if (!(scale > 0)) return null;
  const room = notice > 0 ? notice + header * Math.max(0, 1 - scale) : 0;
  return { scale, height: frameHeight + room / scale + FOOTER_SPACE, room };
}

/** A new frame height is worth sending when it moved by a pixel or more. */
export const heightChanged = (last: number, height: number): boolean => Math.abs(height - last) >= 1;

/** The preset drop-down's height limit: it stops 8 px above the footer and is never under 120 px. */
export function menuMaxHeight(
  box: { top: number; width: number },
  layoutWidth: number,
  footerTop: number | null,
  windowHeight: number,
): number {
  const k = layoutWidth === 0 ? 1 : box.width / layoutWidth;
  const limit = Math.min(footerTop ?? windowHeight, windowHeight);
  return Math.max(120, (limit - box.top - 8) / k);
}
