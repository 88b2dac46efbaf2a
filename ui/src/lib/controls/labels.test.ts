import { beforeEach, describe, expect, it } from 'vitest';
import { ControllerFamilyStore, applyPadProfile, loadFamilyChoice } from './family.svelte';
import {
  axisOfDirection,
  clusterHead,
  clusterOf,
  controlLabel,
  directionsOf,
  familyLabel,
  groupOf,
  isAvailable,
  isBendCapable,
  isStickDirection,
  partIcon,
  partLabel,
  partTooltip,
  targetReadout,
} from './labels';
import type { Binding, RawTarget } from '../types';

const storage = (value: string | null) => ({ getItem: () => value, setItem: () => {} });

function drawAs(family: string) {
  loadFamilyChoice(undefined);
  applyPadProfile(family);
}

beforeEach(() => loadFamilyChoice(undefined));

describe('control labels', () => {
  // control, sony, xbox, generic
  const MATRIX: [string, string, string, string][] = [
    ['cross', 'CROSS', 'A', 'A'],
    ['circle', 'CIRCLE', 'B', 'B'],
    ['square', 'SQUARE', 'X', 'X'],
    ['triangle', 'TRIANGLE', 'Y', 'Y'],
    ['l1', 'L1', 'LB', 'L1'],
    ['r1', 'R1', 'RB', 'R1'],
    ['l2', 'L2', 'LT', 'L2'],
    ['r2', 'R2', 'RT', 'R2'],
    ['l2_axis', 'L2 AXIS', 'LT', 'L2'],
    ['r2_axis', 'R2 AXIS', 'RT', 'R2'],
    ['l3', 'L3', 'LS', 'L3'],
    ['r3', 'R3', 'RS', 'R3'],
    ['share', 'SHARE', 'View', 'Select'],
    ['options', 'OPTIONS', 'Menu', 'Start'],
    ['ps', 'PS', 'Xbox', 'Home'],
    ['dpad_up', 'D-PAD UP', 'D-PAD UP', 'D-PAD UP'],
    ['touchpad2_touch', 'TOUCHPAD TOUCH 2', 'TOUCHPAD TOUCH 2', 'TOUCHPAD TOUCH 2'],
    ['touchpad2_x', 'TOUCHPAD 2 X', 'TOUCHPAD 2 X', 'TOUCHPAD 2 X'],
    ['gyro_y', 'YAW', 'YAW', 'YAW'],
    ['accel_x', 'TILT L/R', 'TILT L/R', 'TILT L/R'],
    ['accel_z', 'LIFT', 'LIFT', 'LIFT'],
    ['left_stick_x', 'LEFT STICK X', 'LEFT STICK X', 'LEFT STICK X'],
    ['right_stick_y', 'RIGHT STICK Y', 'RIGHT STICK Y', 'RIGHT STICK Y'],
    ['left_stick_up', 'L-STICK UP', 'L-STICK UP', 'L-STICK UP'],
    ['right_stick_right', 'R-STICK RIGHT', 'R-STICK RIGHT', 'R-STICK RIGHT'],
    ['some_new_control', 'SOME NEW CONTROL', 'SOME NEW CONTROL', 'SOME NEW CONTROL'],
    ['constructor', 'CONSTRUCTOR', 'CONSTRUCTOR', 'CONSTRUCTOR'],
  ];

  it.each(['sony', 'xbox', 'generic'] as const)('reads as printed on a %s pad', (family) => {
    const column = { sony: 1, xbox: 2, generic: 3 }[family];
    drawAs(family);
    for (const row of MATRIX) expect(controlLabel(row[0]), `${row[0]} on ${family}`).toBe(row[column]);
  });

  it('has a family label only where the family differs', () => {
    drawAs('sony');
    expect(familyLabel('cross')).toBeNull();
    drawAs('xbox');
    expect(familyLabel('share')).toBe('View');
    expect(familyLabel('dpad_up')).toBeNull();
    drawAs('generic');
    expect(familyLabel('l1')).toBeNull();
  });

  it('marks touchpad and motion controls unavailable on xbox and generic pads only', () => {
    for (const family of ['xbox', 'generic']) {
      drawAs(family);
      expect(['touchpad_click', 'touchpad2_y', 'gyro_x', 'accel_z'].map(isAvailable)).toEqual([false, false, false, false]);
      expect(['cross', 'l2_axis', 'left_stick_up', 'ps'].map(isAvailable)).toEqual([true, true, true, true]);
    }
    drawAs('sony');
    expect(isAvailable('gyro_x')).toBe(true);
    drawAs('steam');
    expect(isAvailable('touchpad_click')).toBe(true);
    expect(controlLabel('cross')).toBe('CROSS');
  });
});

describe('controller family', () => {
  it('follows the pad until a family is chosen in storage', () => {
    applyPadProfile('xbox');
    expect([controlLabel('cross'), controlLabel('share')]).toEqual(['A', 'View']);
    applyPadProfile('sony'); // what a disconnection applies
    expect([controlLabel('cross'), controlLabel('share')]).toEqual(['CROSS', 'SHARE']);
  });

  it('keeps a stored choice whatever pad connects', () => {
    loadFamilyChoice(storage('generic'));
    expect(ControllerFamilyStore).toEqual({ id: 'generic', choice: 'generic' });
    applyPadProfile('sony');
    expect([controlLabel('share'), controlLabel('options'), controlLabel('ps')]).toEqual(['Select', 'Start', 'Home']);
  });

  it.each([['Xbox'], ['GENERIC'], [''], ['auto'], [null]])('treats the stored value %j as no choice', (value) => {
    loadFamilyChoice(storage(value));
    expect(ControllerFamilyStore).toEqual({ id: 'sony', choice: 'auto' });
  });

  it('treats unreadable storage as no choice', () => {
    loadFamilyChoice({
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {},
    });
    expect(ControllerFamilyStore).toEqual({ id: 'sony', choice: 'auto' });
  });
});

describe('clusters, parts and groups', () => {
  it('puts stick directions in their axis cluster', () => {
    expect(clusterOf('right_stick_down')).toEqual(['r3', 'right_stick_x', 'right_stick_y']);
    expect(clusterHead('right_stick_down')).toBe('r3');
    expect(clusterHead('l2_axis')).toBe('l2');
    expect(clusterHead('touchpad2_y')).toBe('touchpad_touch');
    expect(clusterHead('cross')).toBe('cross');
    expect(clusterOf('cross')).toBeNull();
  });

  it('pairs axes and directions both ways', () => {
    expect(directionsOf('left_stick_y')).toEqual(['left_stick_up', 'left_stick_down']);
    expect(directionsOf('l2_axis')).toBeNull();
    expect(axisOfDirection('right_stick_left')).toBe('right_stick_x');
    expect([isStickDirection('left_stick_down'), isStickDirection('left_stick_y')]).toEqual([true, false]);
    expect([isBendCapable('touchpad2_x'), isBendCapable('l2_axis'), isBendCapable(null)]).toEqual([true, false, false]);
  });

  it('names the parts of a cluster, and any other control by its label', () => {
    const rows: [string, string, string, string][] = [
      ['r3', 'CLICK', 'press', 'Stick click (R3)'],
      ['l2_axis', 'PRESSURE', 'pressure', 'Trigger pressure (analog)'],
      ['left_stick_y', 'Y', 'axis-y', 'Vertical axis'],
      ['touchpad2_x', 'X', 'axis-x', 'Second finger — horizontal'],
      ['touchpad_click', 'CLICK', 'press', 'Touchpad click'],
      ['cross', 'CROSS', 'dot', 'CROSS'],
    ];
    for (const [control, label, icon, tip] of rows)
      expect([partLabel(control), partIcon(control), partTooltip(control)], control).toEqual([label, icon, tip]);
    drawAs('xbox');
    expect([partLabel('cross'), partTooltip('cross')]).toEqual(['A', 'A']);
  });

  it('finds groups by exact id', () => {
    expect(groupOf('l2_axis')).toBeNull();
    expect(groupOf('l2')?.id).toBe('shoulders');
    expect(groupOf('accel_y')?.id).toBe('motion');
    expect(groupOf('touchpad2_touch')?.id).toBe('touchpad');
    expect(groupOf(null)).toBeNull();
  });
});

describe('target readout', () => {
  const raw = (kind: RawTarget['kind'], number: number, channel: number): Binding => ({
    control: 'cross',
    layer: 'base',
    behavior: 'momentary',
    target: { type: 'raw', channel, kind, number, on_value: 127, min: 0, max: 127 },
  });

  it.each([
    [raw('cc', 7, 15), { value: 'CC 7', tag: 'CH 16' }],
    [raw('bend', 64, 0), { value: 'PITCH BEND', tag: 'CH 1' }],
    [raw('note', 60, 2), { value: 'NOTE 60', tag: 'CH 3' }],
    [raw('cc', 1, 0), { value: 'CC 1', tag: 'CH 1' }],
    [{ control: 'cross', layer: 'base', behavior: 'momentary', target: { type: 'none' } } as Binding, { value: 'UNASSIGNED', tag: '' }],
    [null, { value: 'UNASSIGNED', tag: '' }],
  ])('%#', (binding, readout) => {
    expect(targetReadout(binding)).toEqual(readout);
  });
});
