import { describe, expect, it } from 'vitest';
import { settle } from '../bridge/fake';
import { freshPage } from '../testing/fresh_page';

const PAD_EVENTS = ['pad-input', 'pad-connection', 'engine-notice', 'toggle-state', 'pad-raw'];
const SONY = { connected: true, name: 'DualSense Wireless Controller', profile: 'sony', device_key: '' };
const XBOX = { connected: true, name: 'Xbox Series X Controller', profile: 'xbox', device_key: '045e:0b12:Xbox Series X Controller' };

async function listening(replies = {}) {
  const page = await freshPage({ pad_status: { connected: false, name: '', profile: '', device_key: '' }, ...replies });
  const unlisten = await page.pad.listenPad();
  return { ...page, unlisten };
}

describe('listenPad', () => {
  it('subscribes to the five pad events, then asks for the pad, and drops all five at once', async () => {
    const { fake, pad, unlisten } = await listening({ pad_status: XBOX });
    expect(fake.commands).toEqual([...PAD_EVENTS.map(() => 'plugin:event|listen'), 'pad_status']);
    expect(fake.calls.slice(0, 5).map((c) => c.args?.event)).toEqual(PAD_EVENTS);
    expect(fake.calls[0].args?.target).toEqual({ kind: 'Any' });
    // A pad that connected before the page listened, without a log line.
    expect([pad.PadStore.connected, pad.PadStore.name, pad.PadStore.deviceKey]).toEqual([true, XBOX.name, XBOX.device_key]);
    expect(pad.DebugLog.entries).toEqual([]);
    unlisten();
    await settle();
    expect(fake.listened).toEqual([]);
  });

  it('survives a failed pad status and waits for events', async () => {
    const { fake, pad } = await freshPage();
    fake.fail('pad_status');
    await expect(pad.listenPad()).resolves.toBeTypeOf('function');
    expect(pad.PadStore.connected).toBe(false);
  });

  it('fails without asking for the pad when a subscription fails', async () => {
    const { fake, pad } = await freshPage({ pad_status: SONY });
    fake.reply('plugin:event|listen', (args) => {
      if (args?.event === 'toggle-state') throw new Error('refused');
    });
    await expect(pad.listenPad()).rejects.toThrow('refused');
    expect(fake.commands).not.toContain('pad_status');
  });
});

describe('pad events', () => {
  it('store input before any mapping or connection, naming the pad "Controller"', async () => {
    const { fake, pad, mapping } = await listening();
    fake.emit('pad-input', { control: 'cross', value: 1.0, pressed: true });
    fake.emit('toggle-state', { control: 'cross', layer: 'base', on: true });
    expect(mapping.MappingStore.mapping).toBeNull();
    expect([pad.PadStore.connected, pad.PadStore.name, pad.PadStore.lastActive]).toEqual([true, 'Controller', 'cross']);
    expect(pad.PadStore.toggles).toEqual({ 'cross:base': true });
    expect(pad.isPressed('cross')).toBe(true);
    expect([pad.isPressed('circle'), pad.controlValue('circle')]).toEqual([false, 0]);
  });

  it('take the last control only on a press edge, never from motion or touchpad axes', async () => {
    const { fake, pad } = await listening();
    const input = (control: string, value: number, pressed: boolean) => fake.emit('pad-input', { control, value, pressed });
    input('gyro_x', 0.8, true);
    input('touchpad2_y', 0.5, true);
    expect(pad.PadStore.lastActive).toBeNull();
    expect(pad.PadStore.controls.gyro_x).toEqual({ value: 0.8, pressed: false });
    input('cross', 1, true);
    input('circle', 1, true);
    input('cross', 1, true); // held: no new edge
    expect(pad.PadStore.lastActive).toBe('circle');
    input('cross', 0, false);
    input('cross', 1, true);
    expect(pad.PadStore.lastActive).toBe('cross');
    input('l2_axis', 0.4, false);
    expect(pad.PadStore.lastActive).toBe('cross');
    expect(Object.keys(pad.PadStore.controls)).toEqual(['gyro_x', 'touchpad2_y', 'cross', 'circle', 'l2_axis']);
  });

  it('log connections with fallbacks for empty names; a disconnection keeps the name', async () => {
    const { fake, pad, family } = await listening();
    fake.emit('pad-connection', { connected: true, name: '', profile: '', device_key: '' });
    expect([pad.PadStore.name, family.ControllerFamilyStore.id]).toEqual(['', 'sony']);
    fake.emit('pad-connection', XBOX);
    expect([pad.PadStore.name, pad.PadStore.deviceKey, family.ControllerFamilyStore.id]).toEqual([XBOX.name, XBOX.device_key, 'xbox']);
    fake.emit('pad-connection', { connected: false, name: '', profile: 'xbox', device_key: XBOX.device_key });
    expect([pad.PadStore.connected, pad.PadStore.name, pad.PadStore.deviceKey, family.ControllerFamilyStore.id]).toEqual([
      false,
      XBOX.name,
      '',
      'sony',
    ]);
    expect(pad.DebugLog.entries.map((e) => [e.kind, e.text, e.seq])).toEqual([
      ['connection', 'disconnected', 3],
      ['connection', `connected: ${XBOX.name} (xbox)`, 2],
      ['connection', 'connected: Controller (sony)', 1],
    ]);
  });

  it('keep the last engine notice, and none after an empty one', async () => {
    const { fake, pad } = await listening();
    fake.emit('engine-notice', { level: 'warn', message: 'SDL unavailable: no' });
    expect(pad.PadStore.notice).toEqual({ level: 'warn', message: 'SDL unavailable: no' });
    fake.emit('engine-notice', { level: 'warn', message: '' });
    expect(pad.PadStore.notice).toBeNull();
  });
});

describe('debug log', () => {
  it('logs raw reports only while debug is on, in their fixed form', async () => {
    const { fake, pad } = await listening({ get_debug: true });
    const raw = { code: 'b7', label: 'Button 7', value: 1.0, pressed: true };
    fake.emit('pad-raw', raw);
    expect(pad.DebugLog.entries).toEqual([]);
    await pad.loadDebugFlag();
    fake.emit('pad-raw', raw);
    fake.emit('pad-raw', { ...raw, value: 0, pressed: false });
    expect(pad.DebugLog.entries.map((e) => [e.kind, e.text, e.code])).toEqual([
      ['raw', 'Button 7  △  0.00  [b7]', 'b7'],
      ['raw', 'Button 7  ▼  1.00  [b7]', 'b7'],
    ]);
  });

  it('reads a failed debug flag as off', async () => {
    const { fake, pad } = await freshPage();
    fake.fail('get_debug');
    pad.DebugFlag.enabled = true;
    await pad.loadDebugFlag();
    expect(pad.DebugFlag.enabled).toBe(false);
  });

  it('keeps the 200 newest entries and counts on across a clear', async () => {
    const { pad } = await freshPage();
    for (let i = 1; i <= 201; i++) pad.logDebug({ kind: 'connection', text: `line ${i}` });
    expect(pad.DebugLog.entries).toHaveLength(200);
    expect([pad.DebugLog.entries[0].seq, pad.DebugLog.entries[199].text]).toEqual([201, 'line 2']);
    pad.clearDebugLog();
    pad.logDebug({ kind: 'connection', text: 'after' });
    expect(pad.DebugLog.entries).toEqual([{ kind: 'connection', text: 'after', seq: 202 }]);
  });
});

describe('remap arming', () => {
  const press = { code: 'b9', label: 'Button 9', value: 1, pressed: true };

  async function armed(accepted: unknown) {
    const page = await listening({ get_debug: true, pad_status: XBOX, set_device_override: accepted });
    await page.pad.loadDebugFlag();
    page.pad.armRemap('cross');
    return page;
  }

  it('sends the first raw press after arming, once, and logs the remap', async () => {
    const { fake, pad } = await armed(true);
    fake.emit('pad-raw', { ...press, pressed: false }); // a release: logged, still armed
    expect(pad.RemapArming.arming).toBe('cross');
    fake.emit('pad-raw', press);
    expect(pad.RemapArming.arming).toBeNull(); // cleared before the command goes out
    fake.emit('pad-raw', { ...press, code: 'b10' });
    await settle();
    expect(fake.calls.filter((c) => c.cmd === 'set_device_override')).toEqual([
      { cmd: 'set_device_override', args: { deviceKey: XBOX.device_key, code: 'b9', control: 'cross' } },
    ]);
    expect(pad.DebugLog.entries[0].text).toBe('remapped b9 → cross');
  });

  it('logs the same line when the back end refuses the control', async () => {
    const { fake, pad } = await armed(false);
    fake.emit('pad-raw', press);
    await settle();
    expect(pad.DebugLog.entries[0]).toMatchObject({ kind: 'connection', text: 'remapped b9 → cross' });
  });

  it('logs nothing and stays disarmed when the command fails', async () => {
    const { fake, pad } = await armed(true);
    fake.fail('set_device_override');
    fake.emit('pad-raw', press);
    await settle();
    expect(pad.RemapArming.arming).toBeNull();
    expect(pad.DebugLog.entries.map((e) => e.kind)).toEqual(['raw']);
  });

  it('stays armed while debug is off or the pad has no device key', async () => {
    const { fake, pad } = await armed(true);
    pad.DebugFlag.enabled = false;
    fake.emit('pad-raw', press);
    expect([pad.RemapArming.arming, pad.DebugLog.entries.length]).toEqual(['cross', 0]);

    pad.DebugFlag.enabled = true;
    fake.emit('pad-connection', SONY); // no device key
    fake.emit('pad-raw', press);
    await settle();
    expect(pad.RemapArming.arming).toBe('cross');
    expect(pad.DebugLog.entries[0]).toMatchObject({ kind: 'raw', code: 'b9' });
    expect(fake.commands).not.toContain('set_device_override');

    pad.disarmRemap();
    await pad.applyRemap('key', 'b1'); // nothing armed: nothing happens
    expect(fake.commands).not.toContain('set_device_override');
  });
});
