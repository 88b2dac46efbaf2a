// Guarantees of the pad's stores that hold for every sequence of events, over seeded random
// sequences (TROVIX_SEED repeats one).
import { expect, it } from 'vitest';
import { settle } from '../bridge/fake';
import { readoutControl } from '../page/rules';
import { freshPage } from '../testing/fresh_page';

function random(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const CONTROLS = ['cross', 'circle', 'square', 'l1', 'l2_axis', 'gyro_x', 'accel_z', 'touchpad_x', 'touchpad2_y', 'left_stick_up'];
const NEVER = ['gyro_x', 'accel_z', 'touchpad_x', 'touchpad2_y'];

it('keeps the pad stores consistent for any sequence of pad events', async () => {
  const env = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};
  const first = Number(env.TROVIX_SEED ?? Date.now() % 1_000_000);
  const { fake, pad } = await freshPage({
    pad_status: { connected: false, name: '', profile: '', device_key: '' },
    set_device_override: true,
    get_debug: true,
  });
  await pad.listenPad();

  for (let seed = first; seed < first + 10; seed++) {
    const next = random(seed);
    const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)];
    const where = `seed ${seed} (TROVIX_SEED=${seed} repeats it)`;
    const pressedNow = new Map<string, boolean>();
    const arrival = Object.keys(pad.PadStore.controls);
    let lastActive = pad.PadStore.lastActive;
    let arms = 0;
    pad.disarmRemap();
    const overridesBefore = fake.commands.filter((c) => c === 'set_device_override').length;

    for (let step = 0; step < 150; step++) {
      const roll = next();
      if (roll < 0.5) {
        const control = pick(CONTROLS);
        const pressed = next() < 0.5;
        const was = pressedNow.get(control) ?? pad.isPressed(control);
        const counted = pressed && !NEVER.includes(control);
        if (counted && !was) lastActive = control;
        pressedNow.set(control, counted);
        if (!arrival.includes(control)) arrival.push(control);
        fake.emit('pad-input', { control, value: next(), pressed });
      } else if (roll < 0.55) {
        // The drawing and the readout read controls that have not reported yet.
        void pad.isPressed(pick(CONTROLS));
        void pad.controlValue(pick(CONTROLS));
      } else if (roll < 0.6) {
        const connected = next() < 0.6;
        fake.emit('pad-connection', { connected, name: pick(['', 'Pad']), profile: pick(['', 'xbox', 'sony']), device_key: pick(['', 'k']) });
      } else if (roll < 0.85) {
        fake.emit('pad-raw', { code: `b${Math.floor(next() * 16)}`, label: 'B', value: 1, pressed: next() < 0.5 });
      } else if (roll < 0.93) {
        pad.armRemap(pick(['cross', 'circle']));
        arms++;
      } else if (roll < 0.96) {
        pad.disarmRemap();
      } else {
        pad.DebugFlag.enabled = !pad.DebugFlag.enabled;
      }
      await settle();

      for (const control of NEVER) expect(pad.isPressed(control), where).toBe(false);
      // Controls stay in order of first arrival, and the readout takes the first one held.
      expect(Object.keys(pad.PadStore.controls), where).toEqual(arrival);
      const held = arrival.find((c) => pressedNow.get(c) ?? pad.isPressed(c));
      expect(readoutControl(pad.PadStore.controls, pad.PadStore.lastActive), where).toBe(held ?? lastActive);
      expect(pad.PadStore.lastActive, where).toBe(lastActive);
      for (const [control, pressed] of pressedNow) expect(pad.isPressed(control), `${where}: ${control}`).toBe(pressed);
      const seqs = pad.DebugLog.entries.map((e) => e.seq);
      expect(seqs.length, where).toBeLessThanOrEqual(200);
      expect(seqs.every((s, i) => i === 0 || s < seqs[i - 1]), where).toBe(true);
      const overrides = fake.commands.filter((c) => c === 'set_device_override').length - overridesBefore;
      expect(overrides, `${where}: one remap per arming at most`).toBeLessThanOrEqual(arms);
      // A device key belongs to a connected pad only.
      if (pad.PadStore.deviceKey !== '') expect(pad.PadStore.connected, where).toBe(true);
    }
  }
}, 180_000);
