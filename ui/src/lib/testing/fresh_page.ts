// Fresh stores for each test: the modules are loaded anew, talking to a new fake bridge.

import { vi } from 'vitest';
import { FakeBridge, type FakeReply } from '../bridge/fake';
import type { Binding, Mapping } from '../types';

export async function freshPage(replies: Record<string, FakeReply> = {}) {
  vi.resetModules();
  const fake = new FakeBridge(replies);
  (await import('../bridge')).useBridge(fake);
  return {
    fake,
    mapping: await import('../stores/mapping.svelte'),
    presets: await import('../stores/presets.svelte'),
    pad: await import('../stores/pad.svelte'),
    midi: await import('../stores/midi.svelte'),
    updater: await import('../stores/updater.svelte'),
    shell: await import('../stores/shell'),
    family: await import('../controls/family.svelte'),
    notes: await import('../notes/index.svelte'),
    theme: await import('../theme/theme.svelte'),
  };
}

export function binding(control: string, layer = 'base', number = 60): Binding {
  return {
    control,
    layer,
    behavior: 'momentary',
    target: { type: 'raw', channel: 0, kind: 'note', number, on_value: 127, min: 0, max: 127 },
    rumble: 'off',
  };
}

export function mappingWith(bindings: Binding[], layers = ['base']): Mapping {
  return {
    version: 2,
    layers: layers.map((id) => ({ id, name: id, color: [22, 209, 166], rumble: 'off' })),
    modifiers: [],
    bindings,
    digital_axes: [],
    global_controls: [],
  };
}

/** A promise with its resolve and reject at hand, for replies that arrive when the test says. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * Replies for the mapping edits, answered as the back end does: each changes the held mapping
 * and returns the whole of it.
 */
export function mappingBackend(start: Mapping) {
  const held: { mapping: Mapping } = { mapping: structuredClone(start) };
  const listed = (list: string[], item: string, on: boolean) => [...list.filter((x) => x !== item), ...(on ? [item] : [])];
  const edit =
    (change: (args: Record<string, unknown>) => void) =>
    (args: Record<string, unknown> | undefined): Mapping => {
      change(args ?? {});
      return structuredClone(held.mapping);
    };
  const replies: Record<string, FakeReply> = {
    get_mapping: () => structuredClone(held.mapping),
    update_binding: edit((args) => {
      const b = { rumble: 'off', ...(args.binding as Binding) } as Binding;
      const same = (x: Binding) => x.control === b.control && x.layer === b.layer;
      const m = held.mapping;
      m.bindings = m.bindings.some(same) ? m.bindings.map((x) => (same(x) ? b : x)) : [...m.bindings, b];
    }),
    set_global_control: edit(({ control, on }) => {
      held.mapping.global_controls = listed(held.mapping.global_controls, String(control), on === true);
    }),
    // The axis plays as a whole or by its directions: the other side's bindings go.
    set_axis_digital: edit(({ control, on }) => {
      const axis = String(control);
      const [stick, xy] = [axis.slice(0, -2), axis.slice(-1)];
      const directions = (xy === 'x' ? ['left', 'right'] : ['up', 'down']).map((d) => `${stick}_${d}`);
      const gone = on === true ? [axis] : directions;
      held.mapping.digital_axes = listed(held.mapping.digital_axes, axis, on === true);
      held.mapping.bindings = held.mapping.bindings.filter((b) => !gone.includes(b.control));
    }),
    analytics_flag: null,
    preview_rumble: null,
    set_active_layer: null,
  };
  return { held, replies };
}
