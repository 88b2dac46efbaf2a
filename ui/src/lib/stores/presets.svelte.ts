// The preset list and the name of the current preset.

import { invoke } from '../bridge';
import type { Mapping, PresetEntry } from '../types';
import { MappingStore } from './mapping.svelte';

export const PresetStore = $state<{ list: PresetEntry[]; current: string | null }>({ list: [], current: null });

export async function loadPresets(): Promise<void> {
  const list = await invoke<PresetEntry[]>('list_presets');
  PresetStore.list = list;
  PresetStore.current = await invoke<string | null>('current_preset');
}

export async function loadPreset(name: string): Promise<void> {
  const mapping = await invoke<Mapping>('load_preset', { name });
  MappingStore.mapping = mapping;
  MappingStore.currentLayer = 'base';
  PresetStore.current = name;
}

export async function savePreset(name: string): Promise<void> {
  PresetStore.list = await invoke<PresetEntry[]>('save_preset', { name });
  PresetStore.current = name;
}

export async function deletePreset(name: string): Promise<void> {
  PresetStore.list = await invoke<PresetEntry[]>('delete_preset', { name });
  if (PresetStore.current === name) PresetStore.current = null;
}

export async function renamePreset(old: string, name: string): Promise<void> {
  PresetStore.list = await invoke<PresetEntry[]>('rename_preset', { old, new: name });
  if (PresetStore.current === old) PresetStore.current = name;
}

export async function revealPresets(): Promise<void> {
  await invoke('reveal_preset');
}
