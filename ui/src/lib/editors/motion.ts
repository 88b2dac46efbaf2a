// The motion editor's rules: each axis's own controller number, the target it shows, the
// meter's bar, and the assignment, which always rewrites the whole base-layer binding and
// makes the axis global again.

import { bindingFor, clearBinding, saveBinding, setGlobalControl } from '../stores/mapping.svelte';
import { markUsage } from '../stores/shell';
import type { RawTarget } from '../types';

export const MOTION_CC: Readonly<Record<string, number>> = {
  gyro_x: 16,
  gyro_y: 17,
  gyro_z: 18,
  accel_x: 19,
  accel_y: 20,
  accel_z: 21,
};

/** The axis's raw target on the base layer, else its default. */
export function motionTarget(axis: string): RawTarget {
  const target = bindingFor(axis, 'base')?.target;
  if (target?.type === 'raw') return target;
  return { type: 'raw', channel: 0, kind: 'cc', number: MOTION_CC[axis] ?? 0, on_value: 127, min: 0, max: 127 };
}

/** The meter's bar for a value, in per cent of the track: it grows from the middle. */
export function meterBar(value: number): { left: number; width: number } {
  const v = Math.min(1, Math.max(-1, Number.isFinite(value) ? value : 0));
  return { left: 50 + Math.min(0, v) * 50, width: Math.abs(v) * 50 };
}

export async function assignMotion(axis: string, fields: Partial<RawTarget> = {}): Promise<void> {
  await markUsage('used_gyro');
  await saveBinding({
    control: axis,
    layer: 'base',
    behavior: 'absolute',
    target: { ...motionTarget(axis), ...fields },
    rumble: 'off',
  });
  await setGlobalControl(axis, true);
}

export async function unassignMotion(axis: string): Promise<void> {
  await clearBinding(axis, 'base');
  await setGlobalControl(axis, false);
}
