import { describe, expect, it } from 'vitest';
import { settle } from '../bridge/fake';
import { binding, deferred, freshPage, mappingWith } from '../testing/fresh_page';
import type { Mapping } from '../types';

describe('mapping operations', () => {
  it('send their exact argument objects and take the replied mapping', async () => {
    const replied = mappingWith([binding('cross')], ['base', 'layer_l1']);
    const { fake, mapping: m } = await freshPage();
    for (const cmd of ['get_mapping', 'update_binding', 'set_axis_digital', 'set_global_control', 'add_modifier',
      'set_modifier_behavior', 'remove_modifier', 'set_layer_color', 'set_layer_rumble'])
      fake.reply(cmd, replied);
    fake.reply('set_active_layer', null).reply('preview_rumble', null);

    await m.loadMapping();
    m.MappingStore.currentLayer = 'layer_l1';
    await m.clearBinding('cross');
    await m.clearBinding('circle', 'base');
    await m.setAxisDigital('left_stick_x', true);
    await m.setGlobalControl('ps', false);
    await m.addModifier('l1', 'hold');
    await m.setModifierBehavior('l1', 'toggle');
    await m.removeModifier('l1'); // the active layer "base" is still there: nothing more
    await m.setLayerColor('layer_l1', [255, 0, 16]);
    await m.setLayerRumble('layer_l1', 'double');
    await m.engageLayer('layer_l1');
    await m.previewRumble('off');
    await m.previewRumble('triple');

    expect(fake.calls).toEqual([
      { cmd: 'get_mapping', args: undefined },
      { cmd: 'update_binding', args: { binding: { control: 'cross', layer: 'layer_l1', behavior: 'momentary', target: { type: 'none' } } } },
      { cmd: 'update_binding', args: { binding: { control: 'circle', layer: 'base', behavior: 'momentary', target: { type: 'none' } } } },
      { cmd: 'set_axis_digital', args: { control: 'left_stick_x', on: true } },
      { cmd: 'set_global_control', args: { control: 'ps', on: false } },
      { cmd: 'add_modifier', args: { control: 'l1', behavior: 'hold' } },
      { cmd: 'set_active_layer', args: { layer: 'layer_l1' } },
      { cmd: 'set_modifier_behavior', args: { control: 'l1', behavior: 'toggle' } },
      { cmd: 'remove_modifier', args: { control: 'l1' } },
      { cmd: 'set_layer_color', args: { layer: 'layer_l1', color: [255, 0, 16] } },
      { cmd: 'set_layer_rumble', args: { layer: 'layer_l1', rumble: 'double' } },
      { cmd: 'set_active_layer', args: { layer: 'layer_l1' } },
      { cmd: 'preview_rumble', args: { rumble: 'triple' } },
    ]);
    expect(m.MappingStore.mapping).toEqual(replied);
    // Only the engine's event moves the engaged layer.
    expect(m.MappingStore.activeLayer).toBe('base');
  });

  it('engage the base layer when a removed modifier took the engaged layer with it', async () => {
    const { fake, mapping: m } = await freshPage({
      remove_modifier: mappingWith([], ['base']),
      'set_active_layer': null,
    });
    await m.listenActiveLayer();
    fake.emit('active-layer', { layer: 'layer_l1' });
    expect(m.MappingStore.activeLayer).toBe('layer_l1');
    await m.removeModifier('l1');
    expect(fake.calls.slice(-2)).toEqual([
      { cmd: 'remove_modifier', args: { control: 'l1' } },
      { cmd: 'set_active_layer', args: { layer: 'base' } },
    ]);
  });

  it('stop at a failed command and swallow only the caught ones', async () => {
    const { fake, mapping: m } = await freshPage();
    fake.fail('add_modifier').fail('set_active_layer').fail('preview_rumble').fail('get_mapping');
    await expect(m.addModifier('l1', 'hold')).rejects.toThrow();
    expect(fake.commands).toEqual(['add_modifier']); // no follow-up layer change
    await expect(m.engageLayer('base')).resolves.toBeUndefined();
    await expect(m.previewRumble('soft')).resolves.toBeUndefined();
    await expect(m.loadMapping()).rejects.toThrow();
    expect(m.MappingStore.mapping).toBeNull();
  });

  it('saveBinding shows the edit at once, then the reply wins', async () => {
    const start = mappingWith([binding('cross', 'base', 60), binding('circle'), binding('cross', 'base', 61), binding('cross', 'layer_l1')]);
    const reply = deferred<Mapping>();
    const { fake, mapping: m } = await freshPage({ get_mapping: start, update_binding: () => reply.promise });
    await m.loadMapping();

    const edited = binding('cross', 'base', 72);
    const saving = m.saveBinding(edited);
    // Every binding of that control and layer is replaced in place; the rest is untouched.
    expect(m.MappingStore.mapping?.bindings).toEqual([edited, binding('circle'), edited, binding('cross', 'layer_l1')]);
    expect(fake.calls.at(-1)).toEqual({ cmd: 'update_binding', args: { binding: edited } });

    const fromBackEnd = mappingWith([binding('cross', 'base', 72)]);
    reply.resolve(fromBackEnd);
    await saving;
    expect(m.MappingStore.mapping).toEqual(fromBackEnd);
  });

  it('saveBinding appends a new binding, and sends without a local edit while there is no mapping', async () => {
    const { fake, mapping: m } = await freshPage({ get_mapping: mappingWith([binding('circle')]) });
    const reply = deferred<Mapping>();
    fake.reply('update_binding', () => reply.promise);
    const saving = m.saveBinding(binding('square'));
    expect(m.MappingStore.mapping).toBeNull();
    reply.resolve(mappingWith([binding('square')]));
    await saving;
    expect(m.MappingStore.mapping?.bindings).toEqual([binding('square')]);
    await m.loadMapping();
    fake.reply('update_binding', mappingWith([binding('circle'), binding('square')]));
    await m.saveBinding(binding('square'));
    expect(m.MappingStore.mapping?.bindings).toEqual([binding('circle'), binding('square')]);
  });

  it.each([
    ['saveBinding', (m: Awaited<ReturnType<typeof freshPage>>['mapping']) => m.saveBinding(binding('square'))],
    ['clearBinding', (m: Awaited<ReturnType<typeof freshPage>>['mapping']) => m.clearBinding('circle')],
  ])('a refused %s takes the held mapping back and says so', async (_, edit) => {
    const held = mappingWith([binding('circle')]);
    const { fake, mapping: m, pad } = await freshPage({ get_mapping: held });
    await m.loadMapping();
    fake.fail('update_binding', 'disk full');
    await expect(edit(m)).rejects.toThrow('disk full');
    expect(fake.commands.slice(-2)).toEqual(['update_binding', 'get_mapping']);
    expect(m.MappingStore.mapping).toEqual(held);
    expect(pad.PadStore.notice).toEqual({ level: 'error', message: 'The change was not saved: disk full' });
  });

  it("a refused edit's notice goes with the next saved edit or a dismissal, back to the engine's", async () => {
    const { fake, mapping: m, pad } = await freshPage({ get_mapping: mappingWith([]) });
    await m.loadMapping();
    const engine = { level: 'warn', message: 'MIDI output unavailable' } as const;
    pad.PadStore.notice = { ...engine };
    fake.fail('update_binding', 'disk full');
    await expect(m.saveBinding(binding('cross'))).rejects.toThrow();
    await expect(m.saveBinding(binding('cross'))).rejects.toThrow();
    expect(m.refusalShown()).toBe(true);
    fake.reply('update_binding', mappingWith([binding('cross')]));
    await m.saveBinding(binding('cross'));
    expect(pad.PadStore.notice).toEqual(engine);
    expect(m.refusalShown()).toBe(false);

    fake.fail('update_binding', 'disk full');
    await expect(m.clearBinding('cross')).rejects.toThrow();
    m.dismissRefusal();
    expect(pad.PadStore.notice).toEqual(engine);
    // A notice that arrives after the refusal is not taken away with it.
    await expect(m.clearBinding('cross')).rejects.toThrow();
    pad.PadStore.notice = { level: 'warn', message: 'MIDI output lost' };
    m.dismissRefusal();
    expect(pad.PadStore.notice?.message).toBe('MIDI output lost');
  });

  it('the last reply of two edits in flight wins', async () => {
    const first = deferred<Mapping>();
    const second = deferred<Mapping>();
    const replies = [first.promise, second.promise];
    const { mapping: m } = await freshPage({ update_binding: () => replies.shift() });
    const a = m.saveBinding(binding('cross'));
    const b = m.saveBinding(binding('circle'));
    second.resolve(mappingWith([binding('circle')]));
    await b;
    first.resolve(mappingWith([binding('cross')]));
    await a;
    expect(m.MappingStore.mapping?.bindings).toEqual([binding('cross')]);
  });

  it('read the mapping through helpers, empty while there is none', async () => {
    const { mapping: m } = await freshPage();
    expect([m.mappingLayers(), m.mappingModifiers(), m.globalControls(), m.digitalAxes()]).toEqual([[], [], [], []]);
    expect(m.bindingFor('cross')).toBeNull();
    m.MappingStore.mapping = {
      ...mappingWith([binding('cross', 'base', 1), binding('cross', 'base', 2), binding('cross', 'layer_l1', 3)]),
      modifiers: [{ control: 'l1', behavior: 'hold', layer: 'layer_l1' }],
      global_controls: ['ps'],
      digital_axes: ['left_stick_x'],
    };
    expect(m.bindingFor('cross')?.target).toMatchObject({ number: 1 });
    m.MappingStore.currentLayer = 'layer_l1';
    expect(m.bindingFor('cross')?.target).toMatchObject({ number: 3 });
    expect(m.bindingFor('cross', 'base')?.target).toMatchObject({ number: 1 });
    expect([m.modifierOf('l1')?.layer, m.modifierOf('r1'), m.isGlobal('ps'), m.isGlobal('cross')]).toEqual(['layer_l1', null, true, false]);
    expect(m.digitalAxes()).toEqual(['left_stick_x']);
  });

  it.each([
    [[22, 209, 166], '#16d1a6'],
    [[0, 0, 0], '#000000'],
    [[255, 15, 1], '#ff0f01'],
  ] as [[number, number, number], string][])('writes %j as %s and back', async (color, hex) => {
    const { mapping: m } = await freshPage();
    expect(m.colorToHex(color)).toBe(hex);
    expect(m.hexToColor(hex)).toEqual(color);
  });
});

describe('preset operations', () => {
  const LIST = [{ name: 'MIDI Notes', builtin: true }, { name: 'Mine', builtin: false }];

  it('send their exact arguments and keep list and current in step', async () => {
    const loaded = mappingWith([binding('cross')]);
    const { fake, presets: p, mapping: m } = await freshPage({
      list_presets: LIST,
      current_preset: 'Mine',
      load_preset: loaded,
      save_preset: LIST,
      delete_preset: LIST,
      rename_preset: LIST,
      reveal_preset: null,
    });
    await p.loadPresets();
    expect([p.PresetStore.list, p.PresetStore.current]).toEqual([LIST, 'Mine']);
    await p.deletePreset('Other'); // not the current one
    expect(p.PresetStore.current).toBe('Mine');
    await p.renamePreset('Mine', 'Yours');
    expect(p.PresetStore.current).toBe('Yours');
    await p.renamePreset('Other', 'Else');
    expect(p.PresetStore.current).toBe('Yours');
    m.MappingStore.currentLayer = 'layer_l1';
    await p.loadPreset('MIDI Notes');
    expect([m.MappingStore.mapping, m.MappingStore.currentLayer, p.PresetStore.current]).toEqual([loaded, 'base', 'MIDI Notes']);
    await p.savePreset('New');
    expect(p.PresetStore.current).toBe('New');
    await p.deletePreset('New');
    expect(p.PresetStore.current).toBeNull();
    await p.revealPresets();
    expect(fake.calls).toEqual([
      { cmd: 'list_presets', args: undefined },
      { cmd: 'current_preset', args: undefined },
      { cmd: 'delete_preset', args: { name: 'Other' } },
      { cmd: 'rename_preset', args: { old: 'Mine', new: 'Yours' } },
      { cmd: 'rename_preset', args: { old: 'Other', new: 'Else' } },
      { cmd: 'load_preset', args: { name: 'MIDI Notes' } },
      { cmd: 'save_preset', args: { name: 'New' } },
      { cmd: 'delete_preset', args: { name: 'New' } },
      { cmd: 'reveal_preset', args: undefined },
    ]);
  });

  it('leave everything as it was when loading a preset fails', async () => {
    const { fake, presets: p, mapping: m } = await freshPage({ get_mapping: mappingWith([]) });
    await m.loadMapping();
    p.PresetStore.current = 'Mine';
    m.MappingStore.currentLayer = 'layer_l1';
    fake.fail('load_preset');
    await expect(p.loadPreset('Other')).rejects.toThrow();
    expect([m.MappingStore.mapping, m.MappingStore.currentLayer, p.PresetStore.current]).toEqual([mappingWith([]), 'layer_l1', 'Mine']);
  });
});

describe('MIDI operations', () => {
  it('initMidi asks one command after the other, then lists ports, then listens', async () => {
    const { fake, midi } = await freshPage({
      midi_needs_port: true,
      get_midi_port: 'loopMIDI Port',
      midi_status: { connected: true, port: 'loopMIDI Port', error: null },
      list_midi_ports: ['loopMIDI Port', 'Other'],
    });
    const unlisten = await midi.initMidi();
    expect(fake.commands).toEqual(['midi_needs_port', 'get_midi_port', 'midi_status', 'list_midi_ports', 'plugin:event|listen']);
    expect(fake.calls.slice(0, 4).map((c) => c.args)).toEqual([undefined, undefined, undefined, undefined]);
    expect(fake.calls[4].args).toMatchObject({ event: 'midi-status', target: { kind: 'Any' } });
    expect({ ...midi.MidiStore }).toEqual({
      needsPort: true,
      connected: true,
      port: 'loopMIDI Port',
      error: null,
      ports: ['loopMIDI Port', 'Other'],
      selected: 'loopMIDI Port',
    });
    fake.emit('midi-status', { connected: false, port: null, error: 'gone' });
    expect([midi.MidiStore.connected, midi.MidiStore.port, midi.MidiStore.error]).toEqual([false, null, 'gone']);
    unlisten();
    await settle();
    expect(fake.listened).toEqual([]);
  });

  it('initMidi stops at a failure: later fields keep their start values and nothing listens', async () => {
    const { fake, midi } = await freshPage({ midi_needs_port: true, midi_status: null, list_midi_ports: [] });
    fake.fail('get_midi_port');
    await expect(midi.initMidi()).rejects.toThrow();
    expect(fake.commands).toEqual(['midi_needs_port', 'get_midi_port']);
    expect([midi.MidiStore.needsPort, midi.MidiStore.selected, midi.MidiStore.connected]).toEqual([true, null, false]);
    expect(fake.listened).toEqual([]);
  });

  it('chooseMidiPort shows the choice before the reply, then lists the ports again', async () => {
    const reply = deferred<null>();
    const { fake, midi } = await freshPage({ set_midi_port: () => reply.promise, list_midi_ports: ['A'] });
    const choosing = midi.chooseMidiPort('A');
    expect(midi.MidiStore.selected).toBe('A');
    reply.resolve(null);
    await choosing;
    await midi.chooseMidiPort(null);
    expect(fake.calls).toEqual([
      { cmd: 'set_midi_port', args: { port: 'A' } },
      { cmd: 'list_midi_ports', args: undefined },
      { cmd: 'set_midi_port', args: { port: null } },
      { cmd: 'list_midi_ports', args: undefined },
    ]);
    expect(midi.MidiStore.selected).toBeNull();
  });
});

describe('shell commands and usage', () => {
  it('send exactly their arguments; usage failures are swallowed', async () => {
    const { fake, shell } = await freshPage({
      'plugin:app|version': '1.6.0',
      'plugin:opener|open_url': null,
      'plugin:window|set_always_on_top': null,
    });
    fake.fail('analytics_flag');
    expect(await shell.appVersion()).toBe('1.6.0');
    await shell.openUrl('https://quellberg.example/help');
    await shell.setAlwaysOnTop(true);
    await expect(shell.markUsage('used_gyro')).resolves.toBeUndefined();
    expect(fake.calls).toEqual([
      { cmd: 'plugin:app|version', args: undefined },
      { cmd: 'plugin:opener|open_url', args: { url: 'https://quellberg.example/help' } },
      { cmd: 'plugin:window|set_always_on_top', args: { label: 'main', value: true } },
      { cmd: 'analytics_flag', args: { name: 'used_gyro' } },
    ]);
  });
});

describe('updater', () => {
  it('finds an update once, then downloads with progress and restarts', async () => {
    const { fake, updater: u } = await freshPage({ 'plugin:updater|check': { rid: 7, version: '1.7.0' } });
    const progress: (number | null)[] = [];
    fake.reply('plugin:updater|download_and_install', (args) => {
      const channel = args?.onEvent as number;
      fake.send(channel, { event: 'Started', data: { contentLength: 2048 } });
      for (let i = 0; i < 2; i++) {
        fake.send(channel, { event: 'Progress', data: { chunkLength: 512 } });
        progress.push(u.UpdaterStore.progress);
      }
      fake.send(channel, { event: 'Finished' });
      return null;
    });
    fake.reply('plugin:process|restart', null);

    await u.checkForUpdate();
    expect([u.UpdaterStore.available, u.UpdaterStore.version]).toEqual([true, '1.7.0']);
    await u.installUpdate();
    expect(progress).toEqual([0.25, 0.5]);
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['plugin:updater|check', {}],
      ['plugin:updater|download_and_install', { onEvent: expect.any(Number), rid: 7 }],
      ['plugin:process|restart', undefined],
    ]);
    expect(u.UpdaterStore.installing).toBe(true); // the restart ends the page
  });

  it('shows no progress without a length, and a failure as its error; a click tries again', async () => {
    const { fake, updater: u } = await freshPage({ 'plugin:updater|check': { rid: 1, version: '2.0.0' } });
    fake.reply('plugin:updater|download_and_install', (args) => {
      fake.send(args?.onEvent as number, { event: 'Started', data: {} });
      fake.send(args?.onEvent as number, { event: 'Progress', data: { chunkLength: 100 } });
      throw new Error('signature does not verify');
    });
    await u.checkForUpdate();
    await u.installUpdate();
    expect({ ...u.UpdaterStore }).toEqual({
      available: true,
      version: '2.0.0',
      installing: false,
      progress: null,
      error: 'Update failed — try again later.',
    });
    fake.reply('plugin:updater|download_and_install', null).reply('plugin:process|restart', null);
    await u.installUpdate();
    expect([u.UpdaterStore.error, u.UpdaterStore.installing]).toEqual([null, true]);
  });

  it('stays quiet when there is no update or the check fails', async () => {
    const { fake, updater: u } = await freshPage({ 'plugin:updater|check': null });
    await u.checkForUpdate();
    fake.fail('plugin:updater|check');
    await u.checkForUpdate();
    await u.installUpdate(); // nothing pending: nothing happens
    expect(fake.commands).toEqual(['plugin:updater|check', 'plugin:updater|check']);
    expect(u.UpdaterStore.available).toBe(false);
  });
});
