// The MIDI output: the saved choice, the ports there are and the state of the open one.

import { invoke, listen, type Unlisten } from '../bridge';
import type { MidiStatus } from '../types';

export const MidiStore = $state<{
  needsPort: boolean;
  connected: boolean;
  port: string | null;
  error: string | null;
  ports: string[];
  selected: string | null;
}>({ needsPort: false, connected: false, port: null, error: null, ports: [], selected: null });

export function applyMidiStatus(status: MidiStatus): void {
  MidiStore.connected = status.connected;
  MidiStore.port = status.port;
  MidiStore.error = status.error;
}

export async function refreshMidiPorts(): Promise<void> {
  MidiStore.ports = await invoke<string[]>('list_midi_ports');
}

/** Reads the MIDI state one command after the other, then follows its event. */
export async function initMidi(): Promise<Unlisten> {
  MidiStore.needsPort = await invoke<boolean>('midi_needs_port');
  MidiStore.selected = await invoke<string | null>('get_midi_port');
  applyMidiStatus(await invoke<MidiStatus>('midi_status'));
  await refreshMidiPorts();
  return listen<MidiStatus>('midi-status', ({ payload }) => applyMidiStatus(payload));
}

/** `port` null: automatic. The choice shows at once; the status follows by its event. */
export async function chooseMidiPort(port: string | null): Promise<void> {
  MidiStore.selected = port;
  await invoke('set_midi_port', { port });
  await refreshMidiPorts();
}
