// What the binding editor derives from its control and the stores, the targets it writes, and
// the rules of its number fields.

import {
  axisOfDirection,
  clusterOf,
  isAnalog,
  isBendCapable,
  isSecondFinger,
  isStickAxis,
  isStickDirection,
} from '../controls/labels';
import { MOD_WHEEL_CC, type PartIcon } from '../controls/tables';
import { MappingStore, bindingFor, digitalAxes, isGlobal, mappingLayers, modifierOf } from '../stores/mapping.svelte';
import type { Behavior, Binding, Layer, Modifier, RawTarget, Rumble, Target } from '../types';

export const RUMBLES: readonly Rumble[] = ['off', 'soft', 'double', 'triple'];

export const RUMBLE_TEXTS: Readonly<Record<Rumble, string>> = {
  off: 'No rumble',
  soft: 'Soft pulse',
  double: 'Double pulse',
  triple: 'Triple pulse',
};

export type ActionIconKind = PartIcon | 'arrow-left' | 'arrow-right' | 'arrow-up' | 'arrow-down';

export const DEFAULT_RAW_TARGET: RawTarget = {
  type: 'raw',
  channel: 0,
  kind: 'cc',
  number: 1,
  on_value: 127,
  min: 0,
  max: 127,
};

/** The target a control gets when it has none: the touchpad's y axes run top to bottom. */
export function defaultTargetFor(control: string): RawTarget {
  return control === 'touchpad_y' || control === 'touchpad2_y'
    ? { ...DEFAULT_RAW_TARGET, min: 127, max: 0 }
    : { ...DEFAULT_RAW_TARGET };
}

export interface EditorView {
  control: string;
  global: boolean;
  /** "base" for a global control, else the layer being edited. */
  layer: string;
  analog: boolean;
  modifier: Modifier | null;
  modifierLayer: Layer | null;
  binding: Binding | null;
  behavior: Behavior;
  target: Target;
  rumble: Rumble;
  shown: RawTarget;
  stickAxis: string | null;
  digital: boolean;
  /** The cluster member the control belongs to. */
  part: string;
  bendCapable: boolean;
  mod: boolean;
  cc: boolean;
}

/** Everything the editor shows for a control, read from the stores. */
export function viewOf(control: string): EditorView {
  const global = isGlobal(control);
  const layer = global ? 'base' : MappingStore.currentLayer;
  const analog = isAnalog(control);
  const modifier = modifierOf(control);
  const binding = bindingFor(control, layer);
  const target: Target = binding?.target ?? { type: 'none' };
  const shown = target.type === 'raw' ? target : defaultTargetFor(control);
  const stickAxis = isStickAxis(control) ? control : axisOfDirection(control);
  const bendCapable = isBendCapable(control) || shown.kind === 'bend';
  const mod = bendCapable && shown.kind === 'cc' && shown.number === MOD_WHEEL_CC;
  return {
    control,
    global,
    layer,
    analog,
    modifier,
    modifierLayer: modifier ? (mappingLayers().find((l) => l.id === modifier.layer) ?? null) : null,
    binding,
    behavior: binding?.behavior ?? (analog ? 'absolute' : 'momentary'),
    target,
    rumble: binding?.rumble ?? 'off',
    shown,
    stickAxis,
    digital: stickAxis !== null && digitalAxes().includes(stickAxis),
    part: axisOfDirection(control) ?? control,
    bendCapable,
    mod,
    cc: shown.kind === 'cc' && !mod,
  };
}

/** The whole binding the editor writes: its control and layer with the given parts. */
export function bindingOf(view: EditorView, parts: { behavior?: Behavior; target?: Target; rumble?: Rumble }): Binding {
  return {
    control: view.control,
    layer: view.layer,
    behavior: parts.behavior ?? view.behavior,
    target: parts.target ?? view.target,
    rumble: parts.rumble ?? view.rumble,
  };
}

/**
 * The binding to write at once for a control shown without a target, else none. A stick axis
 * plays as a whole only while analog and its directions only while digital: the side that does
 * not play has no bindings (the back end removes them), and gets none back from here.
 */
export function defaultWrite(view: EditorView): Binding | null {
  if (view.modifier || view.target.type !== 'none') return null;
  if (view.stickAxis !== null && (view.control === view.stickAxis) === view.digital) return null;
  return bindingOf(view, { target: defaultTargetFor(view.control) });
}

/** Which sections the editor shows for a control that is not a modifier. */
export function sectionsOf(view: EditorView, hasModifiers: boolean) {
  const bend = view.shown.kind === 'bend';
  return {
    action: clusterOf(view.control) !== null,
    stickMode: view.stickAxis !== null,
    directions: view.stickAxis !== null && view.digital,
    behavior: !view.analog,
    rumble: !view.analog,
    bendTypes: view.bendCapable,
    number: !bend,
    value: !view.analog,
    range: view.analog,
    scope: hasModifiers,
    makeModifier: !view.analog && !isStickDirection(view.control),
  };
}

/** The cluster members the header reads live: analog ones of the same finger as the part. */
export function readoutMembers(control: string): string[] {
  const part = axisOfDirection(control) ?? control;
  return (clusterOf(control) ?? []).filter((m) => isAnalog(m) && isSecondFinger(m) === isSecondFinger(part));
}

/** A live value with its sign and two decimals: +0.00, -0.42. */
export function signed(value: number): string {
  return `${value >= 0 ? '+' : '-'}${Math.abs(value).toFixed(2)}`;
}

/** A typed number truncated and clamped to the range; empty or unreadable counts as 0. */
export function clampEntry(text: string, min: number, max: number): number {
  const n = Math.trunc(Number(text));
  return Math.min(max, Math.max(min, Number.isNaN(n) ? 0 : n));
}

/** The kind and number "CC" and "Mod" set; the number "Mod" leaves behind is remembered. */
export function chooseCc(view: EditorView, remembered: number): Partial<RawTarget> {
  return view.mod ? { kind: 'cc', number: remembered || 2 } : { kind: 'cc' };
}

export function chooseMod(view: EditorView, remembered: number): { fields: Partial<RawTarget>; remembered: number } {
  return { fields: { kind: 'cc', number: MOD_WHEEL_CC }, remembered: view.cc ? view.shown.number : remembered };
}
