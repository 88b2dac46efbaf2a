import { afterEach, describe, expect, it } from 'vitest';
import { settle, type FakeReply } from '../bridge/fake';
import { binding, freshPage, mappingBackend, mappingWith } from '../testing/fresh_page';
import type { Binding, Mapping, RawTarget } from '../types';
import { DEFAULT_RAW_TARGET } from './binding';

const cleanups: (() => void)[] = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()?.();
});

const raw = (fields: Partial<RawTarget> = {}): RawTarget => ({ ...DEFAULT_RAW_TARGET, ...fields });

const bound = (control: string, target: RawTarget, layer = 'base', behavior: Binding['behavior'] = 'momentary'): Binding => ({
  control,
  layer,
  behavior,
  target,
  rumble: 'off',
});

/** A mapping with a shift layer on l1, so that the modifier sections show. */
function withShift(bindings: Binding[], extra: Partial<Mapping> = {}): Mapping {
  return {
    ...mappingWith(bindings, ['base', 'layer_l1']),
    modifiers: [{ control: 'l1', behavior: 'hold', layer: 'layer_l1' }],
    ...extra,
  };
}

interface Opened {
  target: HTMLElement;
  page: Awaited<ReturnType<typeof freshPage>>;
  /** Calls made since the editor opened. */
  sent: () => { cmd: string; args: Record<string, unknown> | undefined }[];
  writes: () => Binding[];
  switched: string[];
  closed: () => number;
  flush: () => Promise<void>;
}

async function open(
  component: 'BindingEditor' | 'MotionEditor',
  props: Record<string, unknown>,
  { mapping = mappingWith([]), layer = 'base', replies = {} }: { mapping?: Mapping; layer?: string; replies?: Record<string, FakeReply> } = {},
): Promise<Opened> {
  const backend = mappingBackend(mapping);
  const page = await freshPage({ ...backend.replies, ...replies });
  await page.mapping.loadMapping();
  page.mapping.MappingStore.currentLayer = layer;
  const { mount, unmount, flushSync } = await import('svelte');
  const Editor = (await import(`./${component}.svelte`)).default;
  const target = document.body.appendChild(document.createElement('div'));
  const switched: string[] = [];
  let closed = 0;
  const before = page.fake.calls.length;
  const app = mount(Editor, {
    target,
    props: { variant: 'panel', onClose: () => closed++, onSwitch: (c: string) => switched.push(c), ...props },
  });
  cleanups.push(() => {
    unmount(app);
    target.remove();
  });
  const flush = async () => {
    flushSync();
    await settle();
    flushSync();
  };
  await flush();
  const sent = () => page.fake.calls.slice(before);
  return {
    target,
    page,
    sent,
    writes: () => sent().filter((c) => c.cmd === 'update_binding').map((c) => c.args?.binding as Binding),
    switched,
    closed: () => closed,
    flush,
  };
}

const openBinding = (control: string, options?: Parameters<typeof open>[2]) => open('BindingEditor', { control }, options);

const titles = (el: HTMLElement) => [...el.querySelectorAll('.ed-title')].map((t) => t.textContent?.trim());
const choices = (el: HTMLElement, group: string) =>
  [...el.querySelectorAll(`[aria-label="${group}"] button`)].map((b) => b.textContent?.trim());

function button(el: HTMLElement, name: string, within = ''): HTMLButtonElement {
  const found = [...el.querySelectorAll<HTMLButtonElement>(`${within} button`)].find(
    (b) => b.getAttribute('aria-label') === name || b.textContent?.trim() === name,
  );
  if (!found) throw new Error(`no button ${name}`);
  return found;
}

function field(el: HTMLElement, label: string): HTMLInputElement {
  const input = el.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`);
  if (!input) throw new Error(`no field ${label}`);
  return input;
}

async function type(o: Opened, label: string, text: string) {
  const input = field(o.target, label);
  input.value = text;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  await o.flush();
}

async function click(o: Opened, name: string, within = '') {
  button(o.target, name, within).click();
  await o.flush();
}

describe('binding editor: the default written at once', () => {
  it.each([
    ['touchpad_touch', 'momentary', raw()],
    ['left_stick_x', 'absolute', raw()],
    ['touchpad2_y', 'absolute', raw({ min: 127, max: 0 })],
  ] as const)('%s gets a %s binding of CC 1', async (control, behavior, target) => {
    const o = await openBinding(control);
    expect(o.writes()).toEqual([{ control, layer: 'base', behavior, target, rumble: 'off' }]);
  });

  it('an unassigned binding counts as none; a modifier and an assigned control get nothing', async () => {
    const none = { control: 'cross', layer: 'base', behavior: 'toggle', target: { type: 'none' }, rumble: 'soft' } as Binding;
    expect((await openBinding('cross', { mapping: withShift([none]) })).writes()).toEqual([
      { ...none, target: raw() },
    ]);
    expect((await openBinding('l1', { mapping: withShift([]) })).writes()).toEqual([]);
    expect((await openBinding('cross', { mapping: withShift([binding('cross')]) })).writes()).toEqual([]);
  });

  it('writes again when the edited layer changes, and on "base" for a global control', async () => {
    const o = await openBinding('square', { mapping: withShift([]) });
    o.page.mapping.MappingStore.currentLayer = 'layer_l1';
    await o.flush();
    expect(o.writes().map((b) => b.layer)).toEqual(['base', 'layer_l1']);

    const g = await openBinding('ps', { mapping: withShift([], { global_controls: ['ps'] }), layer: 'layer_l1' });
    expect(g.writes().map((b) => [b.control, b.layer])).toEqual([['ps', 'base']]);
  });

  it('a refused default is not sent again and again', async () => {
    const o = await openBinding('triangle', { replies: { update_binding: () => Promise.reject(new Error('refused')) } });
    await o.flush();
    expect(o.writes()).toHaveLength(1);
    expect(o.page.pad.PadStore.notice?.message).toBe('The change was not saved: refused');
  });
});

describe('binding editor: sections by control', () => {
  it.each([
    {
      control: 'cross',
      shown: ['BEHAVIOR', 'RUMBLE', 'TYPE', 'NOTE', 'VELOCITY', 'CHANNEL', 'MODIFIER SCOPE', 'MAKE THIS A MODIFIER (SHIFT LAYER)'],
      types: ['Note', 'CC'],
      chips: [],
    },
    {
      control: 'l2_axis',
      shown: ['ACTION', 'TYPE', 'NUMBER', 'CHANNEL', 'RANGE', 'MIN', 'MAX', 'MODIFIER SCOPE'],
      types: ['Note', 'CC'],
      chips: ['BUTTON', 'PRESSURE'],
      readout: 'PRESSURE +0.00',
    },
    {
      control: 'left_stick_up',
      shown: ['ACTION', 'STICK MODE', 'BEHAVIOR', 'RUMBLE', 'TYPE', 'NUMBER', 'VALUE', 'CHANNEL', 'MODIFIER SCOPE'],
      types: ['Note', 'CC'],
      chips: ['CLICK', 'X', 'Y', 'UP', 'DOWN'],
      readout: 'X +0.00 Y +0.00',
    },
    {
      control: 'touchpad2_x',
      shown: ['ACTION', 'TYPE', 'NUMBER', 'CHANNEL', 'RANGE', 'MIN', 'MAX', 'MODIFIER SCOPE'],
      types: ['Note', 'CC', 'Bend', 'Mod'],
      chips: ['TOUCH', 'CLICK', 'X', 'Y', '2TOUCH', '2X', '2Y'],
      readout: 'X +0.00 Y +0.00',
    },
  ])('$control', async ({ control, shown, types, chips, readout }) => {
    const target = control === 'cross' ? raw({ kind: 'note', number: 60 }) : raw();
    const o = await openBinding(control, {
      mapping: withShift([bound(control, target)], { digital_axes: ['left_stick_y'] }),
    });
    expect(titles(o.target)).toEqual(shown);
    expect(choices(o.target, 'Type')).toEqual(types);
    expect([...o.target.querySelectorAll('.chip')].map((c) => c.textContent?.replace(/\s+/g, ''))).toEqual(chips);
    const live = o.target.querySelectorAll('.reading');
    expect([...live].map((r) => r.textContent?.replace(/\s+/g, ' ').trim()).join(' ')).toBe(readout ?? '');
  });

  it('marks the part of a cluster and switches to another member', async () => {
    const o = await openBinding('left_stick_up', { mapping: mappingWith([bound('left_stick_up', raw())], ['base']) });
    expect(o.target.querySelector('[aria-pressed="true"].chip')?.textContent?.trim()).toBe('Y');
    await click(o, 'Stick click (L3)');
    await click(o, 'Vertical axis'); // the marked one does nothing
    expect(o.switched).toEqual(['l3']);
  });

  it('without any modifier leaves out MODIFIER SCOPE; a bend target hides the number', async () => {
    const o = await openBinding('cross', { mapping: mappingWith([bound('cross', raw({ kind: 'bend', on_value: 90 }))]) });
    expect(titles(o.target)).toEqual(['BEHAVIOR', 'RUMBLE', 'TYPE', 'BEND', 'CHANNEL', 'MAKE THIS A MODIFIER (SHIFT LAYER)']);
    expect(choices(o.target, 'Type')).toEqual(['Note', 'CC', 'Bend', 'Mod']);
    expect(o.target.textContent).toContain('Press bends by this much, release snaps back to centre.');
  });

  it('a modifier shows its own view and its commands', async () => {
    const o = await openBinding('l1', {
      mapping: withShift([]),
      replies: { set_modifier_behavior: withShift([]), set_layer_rumble: withShift([]), remove_modifier: mappingWith([]) },
    });
    expect(titles(o.target)).toEqual(['ENGAGE', 'LAYER COLOR (LIGHTBAR)', 'RUMBLE ON ENGAGE', 'REMOVE MODIFIER']);
    expect(o.target.textContent).toContain('Active only while the button is held down.');
    expect(o.target.textContent).toContain('#16D1A6');
    await click(o, 'Toggle');
    await click(o, 'Triple pulse');
    await click(o, 'Remove modifier');
    expect(o.sent().map((c) => [c.cmd, c.args])).toEqual([
      ['set_modifier_behavior', { control: 'l1', behavior: 'toggle' }],
      ['set_layer_rumble', { layer: 'layer_l1', rumble: 'triple' }],
      ['preview_rumble', { rumble: 'triple' }],
      ['remove_modifier', { control: 'l1' }],
      // No longer a modifier: shown as a plain control, it gets its default.
      ['update_binding', { binding: bound('l1', raw()) }],
    ]);
  });
});

describe('binding editor: what a change writes', () => {
  const numbers = (o: Opened) => o.writes().map((b) => (b.target.type === 'raw' ? `${b.target.kind} ${b.target.number}` : 'none'));

  it('"Mod" then "CC" restores the CC number; with no CC before it gives CC 2', async () => {
    const o = await openBinding('touchpad_x', { mapping: mappingWith([bound('touchpad_x', raw({ number: 7 }), 'base', 'absolute')]) });
    await click(o, 'Mod');
    await click(o, 'CC');
    expect(numbers(o)).toEqual(['cc 1', 'cc 7']);

    const n = await openBinding('left_stick_x', { mapping: mappingWith([bound('left_stick_x', raw({ kind: 'note', number: 60 }))]) });
    await click(n, 'CC');
    await click(n, 'Note');
    await click(n, 'Mod');
    await click(n, 'CC');
    expect(numbers(n)).toEqual(['cc 60', 'note 60', 'cc 1', 'cc 2']);
  });

  it('"CC" with number 1 on a control that cannot bend stays CC', async () => {
    const o = await openBinding('cross', { mapping: mappingWith([bound('cross', raw())]) });
    expect(o.target.querySelector('[aria-label="Type"] [aria-pressed="true"]')?.textContent?.trim()).toBe('CC');
  });

  it.each([
    ['NUMBER', '200', { number: 127 }],
    ['NUMBER', '', { number: 0 }],
    ['NUMBER', '3.9', { number: 3 }],
    ['NUMBER', 'x', { number: 0 }],
    ['VALUE', '-4', { on_value: 0 }],
    ['CHANNEL', '16', { channel: 15 }],
    ['CHANNEL', '99', { channel: 15 }],
    ['CHANNEL', '', { channel: 0 }],
  ])('typing %j as %j writes %j', async (label, text, fields) => {
    const start = raw({ number: 5, on_value: 100, channel: 3 });
    const o = await openBinding('cross', { mapping: mappingWith([bound('cross', start)]) });
    await type(o, label, text);
    expect(o.writes()).toEqual([bound('cross', { ...start, ...fields })]);
    expect(field(o.target, label).value).toBe(String(Object.values(fields)[0] + (label === 'CHANNEL' ? 1 : 0)));
  });

  it('an unchanged commit still writes, and the arrows step within the range', async () => {
    const start = raw({ number: 127, channel: 0 });
    const o = await openBinding('cross', { mapping: mappingWith([bound('cross', start)]) });
    await type(o, 'NUMBER', '127');
    const channel = field(o.target, 'CHANNEL').closest('.stepper') as HTMLElement;
    const number = field(o.target, 'NUMBER').closest('.stepper') as HTMLElement;
    (number.querySelector('[aria-label="Increase"]') as HTMLButtonElement).click();
    (channel.querySelector('[aria-label="Decrease"]') as HTMLButtonElement).click();
    await o.flush();
    expect(o.writes().map((b) => (b.target.type === 'raw' ? [b.target.number, b.target.channel] : null))).toEqual([
      [127, 0],
      [127, 0],
      [127, 0],
    ]);
  });

  it('the note field takes names under the middle C in force and puts back what it cannot read', async () => {
    const start = raw({ kind: 'note', number: 62 });
    const o = await openBinding('cross', { mapping: mappingWith([bound('cross', start)]) });
    expect(field(o.target, 'NOTE').value).toBe('D3');
    await type(o, 'NOTE', 'C3');
    expect(o.writes()).toEqual([bound('cross', { ...start, number: 60 })]);
    await type(o, 'NOTE', 'H2');
    expect(o.writes()).toHaveLength(1);
    expect(field(o.target, 'NOTE').value).toBe('C3');
    await click(o, 'Show note number');
    expect(field(o.target, 'NOTE').value).toBe('60');
    await type(o, 'NOTE', 'c#3');
    await type(o, 'NOTE', '300');
    expect(o.writes().map((b) => (b.target.type === 'raw' ? b.target.number : null))).toEqual([60, 61, 127]);
  });

  it('behaviour and rumble write the whole binding, then the rumble is previewed', async () => {
    const start = bound('cross', raw({ kind: 'note', number: 64 }));
    const o = await openBinding('cross', { mapping: mappingWith([start]) });
    await click(o, 'Toggle', '[aria-label="Behavior"]');
    await click(o, 'Double pulse');
    expect(o.sent().map((c) => [c.cmd, c.args])).toEqual([
      ['update_binding', { binding: { ...start, behavior: 'toggle' } }],
      ['update_binding', { binding: { ...start, behavior: 'toggle', rumble: 'double' } }],
      ['preview_rumble', { rumble: 'double' }],
    ]);
  });
});

describe('binding editor: stick mode', () => {
  it('switches only after set_axis_digital succeeded', async () => {
    const o = await openBinding('left_stick_x', {
      mapping: mappingWith([bound('left_stick_x', raw())]),
      replies: { set_axis_digital: () => Promise.reject(new Error('no')) },
    });
    await click(o, 'Digital');
    await click(o, 'Analog'); // already analog: nothing
    expect(o.sent().map((c) => [c.cmd, c.args])).toEqual([['set_axis_digital', { control: 'left_stick_x', on: true }]]);
    expect(o.switched).toEqual([]);
  });

  it.each([
    ['left_stick_y', [], 'Digital', true, 'left_stick_up'],
    ['right_stick_x', [], 'Digital', true, 'right_stick_left'],
    ['left_stick_down', ['left_stick_y'], 'Analog', false, 'left_stick_y'],
  ])('%s: %s sends set_axis_digital and then switches to %s', async (control, digital, choice, on, to) => {
    const o = await openBinding(control, { mapping: { ...mappingWith([bound(control, raw())]), digital_axes: digital } });
    await click(o, choice);
    const axis = control.startsWith('left') ? 'left_stick_y' : 'right_stick_x';
    expect(o.sent().filter((c) => c.cmd === 'set_axis_digital').map((c) => c.args)).toEqual([{ control: axis, on }]);
    expect(o.switched).toEqual([to]);
    // The control the back end just unbound, still shown until the switch, gets no binding back.
    expect(o.writes()).toEqual([]);
  });

  it.each([
    ['left_stick_x', ['left_stick_x']],
    ['left_stick_left', []],
  ])('%s, which does not play with digital axes %j, is not given a default binding', async (control, digital) => {
    const o = await openBinding(control, { mapping: { ...mappingWith([]), digital_axes: digital } });
    expect(o.writes()).toEqual([]);
  });
});

describe('binding editor: remap row', () => {
  it.each([
    [true, 'xbox', 'k', true],
    [false, 'xbox', 'k', false],
    [true, 'sony', 'k', false],
    [true, 'generic', '', false],
  ])('debug %s, family %s, device key %j: shown %s', async (debug, family, key, shown) => {
    const o = await openBinding('cross', { mapping: mappingWith([binding('cross')]) });
    o.page.pad.DebugFlag.enabled = debug;
    o.page.family.ControllerFamilyStore.id = family;
    o.page.pad.PadStore.deviceKey = key;
    await o.flush();
    expect(o.target.textContent?.includes('Wrong control? Rebind it')).toBe(shown);
  });

  it('arms and disarms the remap for this control; opening disarms it', async () => {
    const o = await openBinding('cross', { mapping: mappingWith([binding('cross')]) });
    const { pad, family } = o.page;
    pad.DebugFlag.enabled = true;
    family.ControllerFamilyStore.id = 'xbox';
    pad.PadStore.deviceKey = 'k';
    await o.flush();
    await click(o, 'Remap');
    expect(pad.RemapArming.arming).toBe('cross');
    expect(o.target.textContent).toContain('Press a button on the controller…');
    await click(o, 'Cancel');
    expect(pad.RemapArming.arming).toBeNull();
    pad.armRemap('square');
    const again = await open('BindingEditor', { control: 'square' });
    expect(again.page.pad.RemapArming.arming).toBeNull();
  });
});

describe('binding editor frame', () => {
  it('closes on Escape and on its close button, and names itself after the control', async () => {
    const o = await openBinding('circle', { mapping: mappingWith([binding('circle')]) });
    expect(o.target.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('CIRCLE editor');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await click(o, 'Close');
    expect(o.closed()).toBe(2);
  });
});

describe('motion meter', () => {
  it.each([
    [0, 50, 0],
    [0.5, 50, 25],
    [-0.5, 25, 25],
    [3, 50, 50],
    [-2, 0, 50],
  ])('value %d draws the bar from %d %% over %d %%', async (value, left, width) => {
    const { meterBar } = await import('./motion');
    expect(meterBar(value)).toEqual({ left, width });
  });
});

describe('motion editor', () => {
  const openMotion = (options?: Parameters<typeof open>[2]) => open('MotionEditor', {}, options);
  const chipOf = (o: Opened, axis: string) => o.target.querySelector(`[data-axis="${axis}"] .chip`) as HTMLButtonElement;

  it('assigns an axis in one click: usage flag, the whole base binding with its own CC, then global', async () => {
    const o = await openMotion();
    expect(chipOf(o, 'gyro_y').textContent?.trim()).toBe('OFF');
    chipOf(o, 'gyro_y').click();
    await o.flush();
    expect(o.sent().map((c) => [c.cmd, c.args])).toEqual([
      ['analytics_flag', { name: 'used_gyro' }],
      ['update_binding', { binding: { control: 'gyro_y', layer: 'base', behavior: 'absolute', target: raw({ number: 17 }), rumble: 'off' } }],
      ['set_global_control', { control: 'gyro_y', on: true }],
    ]);
    expect(chipOf(o, 'gyro_y').textContent?.trim()).toBe('CC 17');
  });

  it('changes only the chosen field, and rewrites layer, behaviour and rumble every time', async () => {
    const odd = { control: 'accel_z', layer: 'base', behavior: 'toggle', target: raw({ number: 21, channel: 4 }), rumble: 'triple' } as Binding;
    const o = await openMotion({ mapping: mappingWith([odd]) });
    chipOf(o, 'accel_z').click();
    await o.flush();
    expect(o.sent()).toEqual([]); // an assigned axis opens without a write
    await click(o, 'Note', '[data-axis] ~ .assign');
    expect(o.writes()).toEqual([{ ...odd, behavior: 'absolute', rumble: 'off', target: raw({ kind: 'note', number: 21, channel: 4 }) }]);
    expect(chipOf(o, 'accel_z').textContent?.trim()).toBe('NOTE 21');
    await type(o, 'CHANNEL', '16');
    expect(o.writes().at(-1)?.target).toEqual(raw({ kind: 'note', number: 21, channel: 15 }));
    expect(o.sent().filter((c) => c.cmd === 'analytics_flag')).toHaveLength(2);
  });

  it('unassigns: target none on base, not global, row closed', async () => {
    const o = await openMotion({ mapping: { ...mappingWith([bound('gyro_x', raw({ number: 16 }), 'base', 'absolute')]), global_controls: ['gyro_x'] } });
    chipOf(o, 'gyro_x').click();
    await o.flush();
    await click(o, 'Unassign PITCH');
    expect(o.sent().map((c) => [c.cmd, c.args])).toEqual([
      ['update_binding', { binding: { control: 'gyro_x', layer: 'base', behavior: 'momentary', target: { type: 'none' } } }],
      ['set_global_control', { control: 'gyro_x', on: false }],
    ]);
    expect(o.target.querySelector('.assign')).toBeNull();
    expect(chipOf(o, 'gyro_x').textContent?.trim()).toBe('OFF');
  });

  it('a failed save makes nothing global', async () => {
    const o = await openMotion({ replies: { update_binding: () => Promise.reject(new Error('refused')) } });
    chipOf(o, 'gyro_z').click();
    await o.flush();
    expect(o.sent().map((c) => c.cmd)).toEqual(['analytics_flag', 'update_binding', 'get_mapping']);
    expect(o.page.pad.PadStore.notice?.level).toBe('error');
  });

  it('a pitch-bend axis shows PITCH BEND with no type marked and no number', async () => {
    const o = await openMotion({ mapping: mappingWith([bound('gyro_x', raw({ kind: 'bend' }), 'base', 'absolute')]) });
    expect(chipOf(o, 'gyro_x').textContent?.trim()).toBe('PITCH BEND');
    chipOf(o, 'gyro_x').click();
    await o.flush();
    expect(o.target.querySelectorAll('.assign [aria-pressed="true"]')).toHaveLength(0);
    expect(titles(o.target)).toEqual(['TYPE', 'CHANNEL']);
  });

  it('Escape closes the open row first, then the panel; one row at a time', async () => {
    const o = await openMotion({ mapping: mappingWith([bound('gyro_x', raw()), bound('gyro_y', raw())]) });
    chipOf(o, 'gyro_x').click();
    await o.flush();
    chipOf(o, 'gyro_y').click();
    await o.flush();
    expect(o.target.querySelectorAll('.assign')).toHaveLength(1);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await o.flush();
    expect([o.target.querySelectorAll('.assign').length, o.closed()]).toEqual([0, 0]);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(o.closed()).toBe(1);
    expect(o.target.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Motion editor');
  });
});
