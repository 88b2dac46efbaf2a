import { describe, expect, it } from 'vitest';
import { binding, freshPage, mappingWith } from '../testing/fresh_page';

async function rules() {
  const page = await freshPage();
  return { ...page, rules: await import('./rules') };
}

describe('selection by presses and the touchpad', () => {
  it.each([
    [['cross'], 'touchpad_x', 'cross'],
    [['circle', 'cross'], 'touchpad_x', 'circle'],
    [['cross', 'touchpad_touch'], 'touchpad_y', 'touchpad_y'],
    [['cross', 'touchpad_touch', 'touchpad_click'], 'touchpad_x', 'touchpad_click'],
    [[], 'touchpad_x', null],
  ] as const)('new presses %j with last axis %s select %s', async (presses, axis, expected) => {
    const { rules: r } = await rules();
    expect(r.newPressPick(presses, axis)).toBe(expected);
  });

  it.each([
    [['left_stick_x', 'left_stick_right'], ['left_stick_x'], 'left_stick_right'],
    [['left_stick_x'], ['left_stick_x'], null],
    [['left_stick_x', 'left_stick_right'], [], 'left_stick_x'],
    [['right_stick_y', 'cross'], ['left_stick_x', 'right_stick_y'], 'cross'],
  ] as const)('new presses %j with digital axes %j select %s', async (presses, digital, expected) => {
    const { rules: r } = await rules();
    expect(r.newPressPick(presses, 'touchpad_x', digital)).toBe(expected);
  });

  it.each([
    [{ x: 0.5, y: 0.5 }, { x: 0.56, y: 0.5 }, null],
    [{ x: 0.5, y: 0.5 }, { x: 0.5, y: 0.44 }, null],
    [{ x: 0.5, y: 0.5 }, { x: 0.561, y: 0.5 }, 'touchpad_x'],
    [{ x: 0.2, y: 0.2 }, { x: 0.25, y: 0.3 }, 'touchpad_y'],
    [{ x: 0.2, y: 0.2 }, { x: 0.3, y: 0.1 }, 'touchpad_x'],
    [{ x: 0, y: 0 }, { x: -0.5, y: 0.4 }, 'touchpad_x'],
    [{ x: 0.2, y: 0.2 }, { x: 0.3, y: 0.3 }, 'touchpad_x'],
  ])('a finger from %j to %j picks %s', async (anchor, now, expected) => {
    const { rules: r } = await rules();
    expect(r.touchpadPick(anchor, now)).toBe(expected);
  });

  it('a motion axis opens the motion editor, anything else the binding editor', async () => {
    const { rules: r } = await rules();
    expect(r.selectionFor('gyro_x')).toEqual({ selected: null, motionOpen: true });
    expect(r.selectionFor('cross')).toEqual({ selected: 'cross', motionOpen: false });
  });
});

describe('footer readout and toggles', () => {
  it('reads the first held control, else the last pressed, with its target on the current layer', async () => {
    const { rules: r, mapping } = await rules();
    const bend = binding('l2', 'layer_l1');
    bend.target = { type: 'raw', channel: 15, kind: 'bend', number: 0, on_value: 127, min: 0, max: 127 };
    const cc = binding('r2', 'base', 1);
    if (cc.target.type === 'raw') Object.assign(cc.target, { kind: 'cc', channel: 2 });
    mapping.MappingStore.mapping = {
      ...mappingWith([binding('cross'), bend, cc], ['base', 'layer_l1']),
      global_controls: ['cross'],
    };
    const controls = { circle: { value: 0, pressed: false }, r2: { value: 1, pressed: true }, l2: { value: 1, pressed: true } };
    expect(r.readoutControl(controls, 'circle')).toBe('r2');
    expect(r.readoutControl({ circle: { value: 0, pressed: false } }, 'circle')).toBe('circle');
    expect(r.readoutControl({}, null)).toBe(null);
    const pushed = { left_stick_x: { value: 0.8, pressed: true }, left_stick_right: { value: 0.8, pressed: true } };
    expect(r.readoutControl(pushed, 'left_stick_right', ['left_stick_x'])).toBe('left_stick_right');
    expect(r.readoutControl(pushed, 'left_stick_right')).toBe('left_stick_x');
    expect(r.readoutFor('cross', 'base')).toEqual({ label: 'CROSS', global: false, value: 'NOTE 60', tag: 'CH 1' });
    expect(r.readoutFor('cross', 'layer_l1')).toEqual({ label: 'CROSS', global: true, value: 'UNASSIGNED', tag: '' });
    expect(r.readoutFor('r2', 'base')).toMatchObject({ value: 'CC 1', tag: 'CH 3' });
    expect(r.readoutFor('l2', 'layer_l1')).toMatchObject({ value: 'PITCH BEND', tag: 'CH 16' });
    mapping.MappingStore.mapping = null;
    expect(r.readoutFor('cross', 'base')).toMatchObject({ value: 'UNASSIGNED', tag: '' });
  });

  it('toggled controls: on, on this layer, still a toggle; the key splits at its last colon', async () => {
    const { rules: r, mapping } = await rules();
    const toggle = (control: string, layer: string) => ({ ...binding(control, layer), behavior: 'toggle' as const });
    mapping.MappingStore.mapping = mappingWith(
      [toggle('cross', 'base'), toggle('odd:id', 'base'), binding('circle'), toggle('square', 'layer_l1')],
      ['base', 'layer_l1'],
    );
    const toggles = {
      'cross:base': true,
      'odd:id:base': true,
      'circle:base': true,
      'square:layer_l1': true,
      'triangle:base': false,
    };
    expect(r.toggledControls(toggles, 'base')).toEqual(['cross', 'odd:id']);
    expect(r.toggledControls(toggles, 'layer_l1')).toEqual(['square']);
  });
});

describe('fitting the frame to the window', () => {
  it.each([
    // frame height, parent width, parent height, clean, notice, header -> scale, height sent, room
    [500, 720, 547, false, 0, 0, 1, 547, 0],
    [500, 1440, 547, false, 0, 40, 1, 547, 0],
    [500, 360, 1000, false, 0, 40, 0.5, 547, 0],
    [453, 720, 300, false, 0, 40, 253 / 453, 500, 0],
    [500, 1440, 300, true, 0, 0, 2, null, 0],
    // The notice's room comes off the height unscaled, and is sent at the new scale.
    [500, 1440, 597, false, 50, 0, 1, 597, 50],
    [500, 1440, 597, false, 50, 40, 1, 597, 50],
    [400, 1440, 297, false, 50, 0, 0.5, 547, 50],
    // Below a scale of 1 the header reaches past its scaled box: the room grows by that much.
    [500, 1440, 367, false, 50, 40, 0.5, 687, 70],
    [500, 360, 1000, false, 50, 40, 0.5, 687, 70],
    [500, 1440, 300, true, 50, 40, 2, null, 50],
  ])(
    'frame %d in %dx%d (clean %s, notice %d, header %d) scales %d, sends %s and keeps %d',
    async (H, W, A, clean, notice, header, scale, sent, room) => {
      const { rules: r } = await rules();
      const fit = r.fitFrame(H, W, A, clean, notice, header);
      expect(fit?.scale).toBeCloseTo(scale, 9);
      expect(fit?.height).toBe(sent);
      expect(fit?.room).toBe(room);
    },
  );

  it('fits nothing without a size, and sends a height only when it moved by a pixel or more', async () => {
    const { rules: r } = await rules();
    expect(r.fitFrame(0, 720, 500, false)).toBe(null);
    expect(r.fitFrame(500, 720, 47, false)).toBe(null);
    expect(r.fitFrame(500, 720, 97, false, 50, 40)).toBe(null);
    expect(r.heightChanged(0, 547)).toBe(true);
    expect(r.heightChanged(547, 547.9)).toBe(false);
    expect(r.heightChanged(547, 546.1)).toBe(false);
    expect(r.heightChanged(547, 548)).toBe(true);
    expect(r.heightChanged(547, 546)).toBe(true);
  });

  it.each([
    // menu top, on-screen width, layout width, footer top, window height -> max height
    [100, 320, 320, 700, 800, 592],
    [100, 256, 320, 700, 800, 740],
    [100, 320, 320, null, 800, 692],
    [100, 320, 320, 900, 800, 692],
    [600, 320, 320, 650, 800, 120],
    [100, 0, 0, 700, 800, 592],
  ])('a menu at %d (%d of %d wide) with the footer at %s in %d px gets %d px', async (top, width, layout, footer, win, max) => {
    const { rules: r } = await rules();
    expect(r.menuMaxHeight({ top, width }, layout, footer, win)).toBeCloseTo(max, 9);
  });
});
