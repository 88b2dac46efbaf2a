// Pure functions over the control tables; the family-dependent ones read ControllerFamilyStore.

import type { Binding, RawTarget } from '../types';
import { ControllerFamilyStore } from './family.svelte';
import {
  ANALOG_CONTROLS,
  AXIS_DIRECTIONS,
  CLUSTERS,
  CONTROL_GROUPS,
  DEFAULT_LABELS,
  FAMILY_LABELS,
  PART_ICONS,
  PART_LABELS,
  PART_TOOLTIPS,
  SECOND_FINGER_CONTROLS,
  STICK_AXES,
  TOUCHPAD_AXES,
  UNAVAILABLE_CONTROLS,
  type ControlGroup,
  type Family,
  type PartIcon,
} from './tables';

/** The current family's own name for the control, none when it has none. */
export function familyLabel(control: string): string | null {
  const labels = FAMILY_LABELS[ControllerFamilyStore.id as Family];
  return labels && Object.hasOwn(labels, control) ? labels[control] : null;
}

/** The words printed on the pad in hand; never empty for a non-empty id. */
export function controlLabel(control: string): string {
  return (
    familyLabel(control) ??
    (Object.hasOwn(DEFAULT_LABELS, control) ? DEFAULT_LABELS[control] : control.replaceAll('_', ' ').toUpperCase())
  );
}

export function isAvailable(control: string): boolean {
  const missing = Object.hasOwn(UNAVAILABLE_CONTROLS, ControllerFamilyStore.id)
    ? UNAVAILABLE_CONTROLS[ControllerFamilyStore.id]
    : [];
  return !missing.includes(control);
}

export const isAnalog = (control: string): boolean => ANALOG_CONTROLS.includes(control);
export const isStickAxis = (control: string): boolean => STICK_AXES.includes(control);
export const isSecondFinger = (control: string): boolean => SECOND_FINGER_CONTROLS.includes(control);

/** Stick and touchpad axes: the controls that can bend pitch or drive the mod wheel. */
export function isBendCapable(control: string | null | undefined): boolean {
  return !!control && (STICK_AXES.includes(control) || TOUCHPAD_AXES.includes(control));
}

export function directionsOf(axis: string): readonly [string, string] | null {
  return Object.hasOwn(AXIS_DIRECTIONS, axis) ? AXIS_DIRECTIONS[axis] : null;
}

export function axisOfDirection(control: string): string | null {
  for (const [axis, pair] of Object.entries(AXIS_DIRECTIONS)) if (pair.includes(control)) return axis;
  return null;
}

export const isStickDirection = (control: string): boolean => axisOfDirection(control) !== null;

/** The cluster holding the control; a stick direction belongs to its axis's cluster. */
export function clusterOf(control: string): readonly string[] | null {
  const id = axisOfDirection(control) ?? control;
  return CLUSTERS.find((members) => members.includes(id)) ?? null;
}

export function clusterHead(control: string): string {
  return clusterOf(control)?.[0] ?? control;
}

export function partLabel(control: string): string {
  return Object.hasOwn(PART_LABELS, control) ? PART_LABELS[control] : controlLabel(control);
}

export function partIcon(control: string): PartIcon {
  return Object.hasOwn(PART_ICONS, control) ? PART_ICONS[control] : 'dot';
}

export function partTooltip(control: string): string {
  return Object.hasOwn(PART_TOOLTIPS, control) ? PART_TOOLTIPS[control] : controlLabel(control);
}

export function groupOf(control: string | null | undefined): ControlGroup | null {
  if (!control) return null;
  return CONTROL_GROUPS.find((g) => g.members.includes(control)) ?? null;
}

/** One line for a raw target: PITCH BEND, NOTE n or CC n. */
export function targetText(target: RawTarget): string {
  if (target.kind === 'bend') return 'PITCH BEND';
  if (target.kind === 'note') return `NOTE ${target.number}`;
  return `CC ${target.number}`;
}

/** What a control is assigned to, as a value and its channel tag. */
export function targetReadout(binding: Binding | null | undefined): { value: string; tag: string } {
  const target = binding?.target;
  if (target?.type !== 'raw') return { value: 'UNASSIGNED', tag: '' };
  return { value: targetText(target), tag: `CH ${target.channel + 1}` };
}
