// The connected pad as its events tell it, the debug flag and log, and the remap of a raw
// button onto a control.

import { applyPadProfile } from '../controls/family.svelte';
import { MOTION_CONTROLS, TOUCHPAD_AXES } from '../controls/tables';
import { invoke, listen, type Unlisten } from '../bridge';
import type { EngineNotice, PadInput, PadRaw, PadStatus, ToggleState } from '../types';

/** Controls whose pressed flag is always false: motion and touchpad positions are never "pressed". */
export const NEVER_PRESSED: readonly string[] = [...MOTION_CONTROLS, ...TOUCHPAD_AXES];

export const DEBUG_LOG_LIMIT = 200;

export interface ControlState {
  value: number;
  pressed: boolean;
}

export const PadStore = $state<{
  connected: boolean;
  name: string;
  controls: Record<string, ControlState>;
  notice: EngineNotice | null;
  lastActive: string | null;
  toggles: Record<string, boolean>;
  deviceKey: string;
}>({
  connected: false,
  name: '',
  controls: {},
  notice: null,
  lastActive: null,
  toggles: {},
  deviceKey: '',
});

export const DebugFlag = $state({ enabled: false });

export interface DebugEntry {
  kind: 'raw' | 'connection';
  text: string;
  code?: string;
  seq: number;
}

export const DebugLog = $state<{ entries: DebugEntry[] }>({ entries: [] });

export const RemapArming = $state<{ arming: string | null }>({ arming: null });

let logged = 0;

/** The key of a toggle's state: its control and layer. */
export const toggleKey = (control: string, layer: string) => `${control}:${layer}`;

export function applyPadInput(control: string, value: number, pressed: boolean): void {
  const isPressed = NEVER_PRESSED.includes(control) ? false : pressed;
  const was = PadStore.controls[control]?.pressed ?? false;
  if (Object.hasOwn(PadStore.controls, control)) PadStore.controls[control] = { value, pressed: isPressed };
  // A new control goes to the end of a new map: the reactive map would order its keys by when
  // they were first read (the drawing reads every control it draws), not by first arrival.
  else PadStore.controls = { ...PadStore.controls, [control]: { value, pressed: isPressed } };
  if (isPressed && !was) PadStore.lastActive = control;
}

export function applyPadStatus(status: PadStatus): void {
  PadStore.connected = status.connected;
  if (status.name) PadStore.name = status.name;
  applyPadProfile(status.connected && status.profile ? status.profile : 'sony');
  PadStore.deviceKey = status.connected && status.device_key ? status.device_key : '';
}

export function logDebug(entry: Omit<DebugEntry, 'seq'>): void {
  const next = [{ ...entry, seq: ++logged }, ...DebugLog.entries];
  DebugLog.entries = next.length > DEBUG_LOG_LIMIT ? next.slice(0, DEBUG_LOG_LIMIT) : next;
}

export function clearDebugLog(): void {
  DebugLog.entries = [];
}

export async function loadDebugFlag(): Promise<void> {
  DebugFlag.enabled = await invoke<boolean>('get_debug').catch(() => false);
}

export function armRemap(control: string): void {
  RemapArming.arming = control;
}

export function disarmRemap(): void {
  RemapArming.arming = null;
}

/** Puts the first raw press after arming onto the armed control of this pad. */
export async function applyRemap(deviceKey: string, code: string): Promise<void> {
  const control = RemapArming.arming;
  if (control === null || !deviceKey) return;
  RemapArming.arming = null;
  try {
    await invoke<boolean>('set_device_override', { deviceKey, code, control });
  } catch {
    return;
  }
  // Logged whether the back end took the control or not: the line says what was asked.
  logDebug({ kind: 'connection', text: `remapped ${code} → ${control}` });
}

export function rawText(raw: PadRaw): string {
  return `${raw.label}  ${raw.pressed ? '▼' : '△'}  ${raw.value.toFixed(2)}  [${raw.code}]`;
}

function onPadRaw(raw: PadRaw): void {
  if (!DebugFlag.enabled) return;
  logDebug({ kind: 'raw', text: rawText(raw), code: raw.code });
  if (RemapArming.arming !== null && raw.pressed) void applyRemap(PadStore.deviceKey, raw.code);
}

/** Follows the pad's events, then asks for a pad that connected before the page listened. */
export async function listenPad(): Promise<Unlisten> {
  const unlisteners = await Promise.all([
    listen<PadInput>('pad-input', ({ payload }) => {
      applyPadInput(payload.control, payload.value, payload.pressed);
      PadStore.connected = true;
      if (!PadStore.name) PadStore.name = 'Controller';
    }),
    listen<PadStatus>('pad-connection', ({ payload }) => {
      applyPadStatus(payload);
      logDebug({
        kind: 'connection',
        text: payload.connected
          ? `connected: ${payload.name || 'Controller'} (${payload.profile || 'sony'})`
          : 'disconnected',
      });
    }),
    // An empty message takes the notice back (a save that works again).
    listen<EngineNotice>('engine-notice', ({ payload }) => {
      PadStore.notice = payload.message ? payload : null;
    }),
    listen<ToggleState>('toggle-state', ({ payload }) => {
      PadStore.toggles[toggleKey(payload.control, payload.layer)] = payload.on;
    }),
    listen<PadRaw>('pad-raw', ({ payload }) => onPadRaw(payload)),
  ]);
  try {
    const status = await invoke<PadStatus>('pad_status');
    if (status?.connected === true) applyPadStatus(status);
  } catch {
    // The pad's events will tell.
  }
  return () => unlisteners.forEach((unlisten) => unlisten());
}

export const isPressed = (control: string): boolean => PadStore.controls[control]?.pressed ?? false;
export const controlValue = (control: string): number => PadStore.controls[control]?.value ?? 0;
