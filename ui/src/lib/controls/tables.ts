// The page's control vocabulary: labels per controller family, the controls a family lacks,
// the kinds of controls, the clusters that share one spot of the drawing, and the groups.

import type { ControllerProfile } from '../types';

export type Family = ControllerProfile;
export const FAMILIES: readonly Family[] = ['sony', 'xbox', 'generic'];

export const DEFAULT_LABELS: Readonly<Record<string, string>> = {
  cross: 'CROSS',
  circle: 'CIRCLE',
  square: 'SQUARE',
  triangle: 'TRIANGLE',
  l1: 'L1',
  r1: 'R1',
  l2: 'L2',
  r2: 'R2',
  l3: 'L3',
  r3: 'R3',
  share: 'SHARE',
  options: 'OPTIONS',
  ps: 'PS',
  dpad_up: 'D-PAD UP',
  dpad_down: 'D-PAD DOWN',
  dpad_left: 'D-PAD LEFT',
  dpad_right: 'D-PAD RIGHT',
  touchpad_touch: 'TOUCHPAD TOUCH',
  touchpad_click: 'TOUCHPAD CLICK',
  touchpad_x: 'TOUCHPAD X',
  touchpad_y: 'TOUCHPAD Y',
  touchpad2_touch: 'TOUCHPAD TOUCH 2',
  touchpad2_x: 'TOUCHPAD 2 X',
  touchpad2_y: 'TOUCHPAD 2 Y',
  gyro_x: 'PITCH',
  gyro_y: 'YAW',
  gyro_z: 'ROLL',
  accel_x: 'TILT L/R',
  accel_y: 'TILT F/B',
  accel_z: 'LIFT',
  left_stick_left: 'L-STICK LEFT',
  left_stick_right: 'L-STICK RIGHT',
  left_stick_up: 'L-STICK UP',
  left_stick_down: 'L-STICK DOWN',
  right_stick_left: 'R-STICK LEFT',
  right_stick_right: 'R-STICK RIGHT',
  right_stick_up: 'R-STICK UP',
  right_stick_down: 'R-STICK DOWN',
};

export const XBOX_LABELS: Readonly<Record<string, string>> = {
  cross: 'A',
  circle: 'B',
  square: 'X',
  triangle: 'Y',
  l1: 'LB',
  r1: 'RB',
  l2: 'LT',
  r2: 'RT',
  l2_axis: 'LT',
  r2_axis: 'RT',
  l3: 'LS',
  r3: 'RS',
  share: 'View',
  options: 'Menu',
  ps: 'Xbox',
};

export const GENERIC_LABELS: Readonly<Record<string, string>> = {
  cross: 'A',
  circle: 'B',
  square: 'X',
  triangle: 'Y',
  l2_axis: 'L2',
  r2_axis: 'R2',
  share: 'Select',
  options: 'Start',
  ps: 'Home',
};

export const FAMILY_LABELS: Readonly<Record<Family, Readonly<Record<string, string>> | null>> = {
  sony: null,
  xbox: XBOX_LABELS,
  generic: GENERIC_LABELS,
};



export const ANALOG_CONTROLS: readonly string[] = [
  'left_stick_x',
  'left_stick_y',
  'right_stick_x',
  'right_stick_y',
  'l2_axis',
  'r2_axis',
  'gyro_x',
  'gyro_y',
  'gyro_z',
  'accel_x',
  'accel_y',
  'accel_z',
  'touchpad_x',
  'touchpad_y',
  'touchpad2_x',
  'touchpad2_y',
];

export const STICK_AXES: readonly string[] = ['left_stick_x', 'left_stick_y', 'right_stick_x', 'right_stick_y'];

export const AXIS_DIRECTIONS: Readonly<Record<string, readonly [string, string]>> = {
  left_stick_x: ['left_stick_left', 'left_stick_right'],
  left_stick_y: ['left_stick_up', 'left_stick_down'],
  right_stick_x: ['right_stick_left', 'right_stick_right'],
  right_stick_y: ['right_stick_up', 'right_stick_down'],
};

export const TOUCHPAD_AXES: readonly string[] = ['touchpad_x', 'touchpad_y', 'touchpad2_x', 'touchpad2_y'];

/** The controller number behind the editor's "Mod" type. */
export const MOD_WHEEL_CC = 1;

export const SECOND_FINGER_CONTROLS: readonly string[] = ['touchpad2_touch', 'touchpad2_x', 'touchpad2_y'];

/** In the order of the motion editor's rows. */
export const MOTION_CONTROLS: readonly string[] = ['gyro_x', 'gyro_y', 'gyro_z', 'accel_x', 'accel_y', 'accel_z'];

const TOUCHPAD_CONTROLS: readonly string[] = [
  'touchpad_touch',
  'touchpad_click',
  'touchpad_x',
  'touchpad_y',
  'touchpad2_touch',
  'touchpad2_x',
  'touchpad2_y',
];

/** Controls a family lacks: pads other than the sony family have no touchpad and no motion sensors. */
export const UNAVAILABLE_CONTROLS: Readonly<Record<string, readonly string[]>> = {
  sony: [],
  xbox: [...TOUCHPAD_CONTROLS, ...MOTION_CONTROLS],
  generic: [...TOUCHPAD_CONTROLS, ...MOTION_CONTROLS],
};

/** Controls that share one spot of the drawing; the first (the head) stands for the whole. */
export const CLUSTERS: readonly (readonly string[])[] = [
  ['l3', 'left_stick_x', 'left_stick_y'],
  ['r3', 'right_stick_x', 'right_stick_y'],
  ['l2', 'l2_axis'],
  ['r2', 'r2_axis'],
  TOUCHPAD_CONTROLS,
];

export type PartIcon = 'press' | 'button' | 'pressure' | 'axis-x' | 'axis-y' | 'touch' | 'dot';

export const PART_LABELS: Readonly<Record<string, string>> = {
  l3: 'CLICK',
  r3: 'CLICK',
  l2: 'BUTTON',
  r2: 'BUTTON',
  l2_axis: 'PRESSURE',
  r2_axis: 'PRESSURE',
  left_stick_x: 'X',
  right_stick_x: 'X',
  left_stick_y: 'Y',
  right_stick_y: 'Y',
  touchpad_touch: 'TOUCH',
  touchpad_click: 'CLICK',
  touchpad_x: 'X',
  touchpad_y: 'Y',
  touchpad2_touch: 'TOUCH',
  touchpad2_x: 'X',
  touchpad2_y: 'Y',
};

export const PART_ICONS: Readonly<Record<string, PartIcon>> = {
  l3: 'press',
  r3: 'press',
  l2: 'button',
  r2: 'button',
  l2_axis: 'pressure',
  r2_axis: 'pressure',
  left_stick_x: 'axis-x',
  right_stick_x: 'axis-x',
  left_stick_y: 'axis-y',
  right_stick_y: 'axis-y',
  touchpad_touch: 'touch',
  touchpad_click: 'press',
  touchpad_x: 'axis-x',
  touchpad_y: 'axis-y',
  touchpad2_touch: 'touch',
  touchpad2_x: 'axis-x',
  touchpad2_y: 'axis-y',
};

export const PART_TOOLTIPS: Readonly<Record<string, string>> = {
  l3: 'Stick click (L3)',
  r3: 'Stick click (R3)',
  l2: 'Trigger button (digital)',
  r2: 'Trigger button (digital)',
  l2_axis: 'Trigger pressure (analog)',
  r2_axis: 'Trigger pressure (analog)',
  left_stick_x: 'Horizontal axis',
  right_stick_x: 'Horizontal axis',
  left_stick_y: 'Vertical axis',
  right_stick_y: 'Vertical axis',
  touchpad_touch: 'Finger touch',
  touchpad_click: 'Touchpad click',
  touchpad_x: 'Horizontal position',
  touchpad_y: 'Vertical position',
  touchpad2_touch: 'Second finger touch',
  touchpad2_x: 'Second finger — horizontal',
  touchpad2_y: 'Second finger — vertical',
};

export interface ControlGroup {
  id: string;
  members: readonly string[];
}

export const CONTROL_GROUPS: readonly ControlGroup[] = [
  { id: 'dpad', members: ['dpad_up', 'dpad_down', 'dpad_left', 'dpad_right'] },
  { id: 'face', members: ['triangle', 'circle', 'cross', 'square'] },
  { id: 'sticks', members: ['l3', 'r3'] },
  { id: 'shoulders', members: ['l1', 'l2', 'r1', 'r2'] },
  { id: 'system', members: ['share', 'options', 'ps'] },
  { id: 'touchpad', members: TOUCHPAD_CONTROLS },
  { id: 'motion', members: MOTION_CONTROLS },
];
