// Which marks a zone or stick knob of the drawing carries, and the highlight colour it takes.

import { clusterHead, groupOf, isAvailable } from '../controls/labels';

export type Mark = 'grouped' | 'selected' | 'modifier' | 'toggled' | 'active' | 'live' | 'unavailable';

export interface MarkInputs {
  selected: string | null;
  modifiers: readonly string[];
  modifierColors: Readonly<Record<string, string>>;
  engaged: string | null;
  toggled: readonly string[];
  globals: readonly string[];
  layered: boolean;
  pressed: (control: string) => boolean;
}

/** The marks of one zone or knob, weakest first (a later mark's look wins). */
export function marksOf(control: string, inputs: MarkInputs): Mark[] {
  const marks: Mark[] = [];
  const head = inputs.selected === null ? null : clusterHead(inputs.selected);
  if (head !== null && control !== head && (groupOf(head)?.members.includes(control) ?? false)) marks.push('grouped');
  if (control === head) marks.push('selected');
  if (inputs.modifiers.includes(control)) marks.push('modifier');
  if (inputs.toggled.includes(control)) marks.push('toggled');
  // The touchpad shows its fingers instead of lighting up.
  if (control !== 'touchpad_touch' && inputs.pressed(control)) marks.push('active');
  if (inputs.engaged === control) marks.push('live');
  if (!isAvailable(control)) marks.push('unavailable');
  return marks;
}

/**
 * The zone's own highlight colour: its layer's for a modifier, the accent for a global control
 * while another layer is edited; otherwise none, so it takes the colour set around the drawing.
 */
export function highlightOf(control: string, inputs: MarkInputs): string | null {
  if (inputs.modifiers.includes(control)) return inputs.modifierColors[control] ?? null;
  if (inputs.layered && inputs.globals.includes(control)) return 'var(--accent)';
  return null;
}
