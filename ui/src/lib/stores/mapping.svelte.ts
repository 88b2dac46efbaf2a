// The mapping as the back end last replied it, the layer the editors edit and the layer the
// engine has engaged; every edit goes out as a command and its reply replaces the record.

import { invoke, listen, type Unlisten } from '../bridge';
import { PadStore } from './pad.svelte';
import type { Binding, Color, EngineNotice, Mapping, ModBehavior, Rumble } from '../types';

export const MappingStore = $state<{
  mapping: Mapping | null;
  currentLayer: string;
  activeLayer: string;
  /** The text of a refused edit's notice, which goes with the next saved edit or a click. */
  refusal: string | null;
}>({
  mapping: null,
  currentLayer: 'base',
  activeLayer: 'base',
  refusal: null,
});

// The notice a refused edit took the place of, shown again once the refusal goes.
let beforeRefusal: EngineNotice | null = null;

/** Takes a refused edit's notice away, back to the notice it replaced (none for most). */
export function dismissRefusal(): void {
  if (MappingStore.refusal === null) return;
  // A notice that came after the refusal stays.
  if (refusalShown()) PadStore.notice = beforeRefusal;
  MappingStore.refusal = null;
  beforeRefusal = null;
}

/** Whether the page's notice is a refused edit's. */
export const refusalShown = (): boolean =>
  MappingStore.refusal !== null && PadStore.notice?.message === MappingStore.refusal;

async function replaceMapping(cmd: string, args?: Record<string, unknown>): Promise<Mapping> {
  const mapping = await invoke<Mapping>(cmd, args);
  MappingStore.mapping = mapping;
  return mapping;
}

export async function loadMapping(): Promise<void> {
  await replaceMapping('get_mapping');
}

/** Shows the edit at once, then takes the back end's reply. */
export async function saveBinding(binding: Binding): Promise<void> {
  const current = MappingStore.mapping;
  if (current) {
    const same = (b: Binding) => b.control === binding.control && b.layer === binding.layer;
    const bindings = current.bindings.some(same)
      ? current.bindings.map((b) => (same(b) ? binding : b))
      : [...current.bindings, binding];
    MappingStore.mapping = { ...current, bindings };
  }
  await updateBinding(binding);
}

export async function clearBinding(control: string, layer: string = MappingStore.currentLayer): Promise<void> {
  await updateBinding({ control, layer, behavior: 'momentary', target: { type: 'none' } });
}

/**
 * A refused edit must not look saved: the page takes the mapping the back end holds again and
 * says what went wrong, then the caller sees the failure too.
 */
async function updateBinding(binding: Binding): Promise<void> {
  try {
    await replaceMapping('update_binding', { binding });
    dismissRefusal();
  } catch (error) {
    if (!refusalShown()) beforeRefusal = PadStore.notice ? { ...PadStore.notice } : null;
    MappingStore.refusal = `The change was not saved: ${errorText(error)}`;
    PadStore.notice = { level: 'error', message: MappingStore.refusal };
    await loadMapping().catch(() => {});
    throw error;
  }
}

const errorText = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : JSON.stringify(error);

export async function setAxisDigital(control: string, on: boolean): Promise<void> {
  await replaceMapping('set_axis_digital', { control, on });
}

export async function setGlobalControl(control: string, on: boolean): Promise<void> {
  await replaceMapping('set_global_control', { control, on });
}

export async function addModifier(control: string, behavior: ModBehavior): Promise<void> {
  await replaceMapping('add_modifier', { control, behavior });
  await engageLayer(`layer_${control}`);
}

export async function setModifierBehavior(control: string, behavior: ModBehavior): Promise<void> {
  await replaceMapping('set_modifier_behavior', { control, behavior });
}

export async function removeModifier(control: string): Promise<void> {
  const mapping = await replaceMapping('remove_modifier', { control });
  if (!mapping.layers.some((l) => l.id === MappingStore.activeLayer)) await engageLayer('base');
}

export async function setLayerColor(layer: string, color: Color): Promise<void> {
  await replaceMapping('set_layer_color', { layer, color });
}

export async function setLayerRumble(layer: string, rumble: Rumble): Promise<void> {
  await replaceMapping('set_layer_rumble', { layer, rumble });
}

/** Asks the engine for a layer; `activeLayer` follows only its event. */
export async function engageLayer(layer: string): Promise<void> {
  await invoke('set_active_layer', { layer }).catch(() => {});
}

export async function previewRumble(rumble: Rumble): Promise<void> {
  if (rumble === 'off') return;
  await invoke('preview_rumble', { rumble }).catch(() => {});
}

export function listenActiveLayer(): Promise<Unlisten> {
  return listen<{ layer: string }>('active-layer', ({ payload }) => {
    MappingStore.activeLayer = payload.layer;
  });
}

// Read-only views of the mapping.

export const mappingLayers = () => MappingStore.mapping?.layers ?? [];
export const mappingModifiers = () => MappingStore.mapping?.modifiers ?? [];
export const globalControls = () => MappingStore.mapping?.global_controls ?? [];
export const digitalAxes = () => MappingStore.mapping?.digital_axes ?? [];

export const modifierOf = (control: string) => mappingModifiers().find((m) => m.control === control) ?? null;
export const isGlobal = (control: string) => globalControls().includes(control);

/** The binding that plays: the first with this control and layer. */
export function bindingFor(control: string, layer: string = MappingStore.currentLayer): Binding | null {
  return MappingStore.mapping?.bindings.find((b) => b.control === control && b.layer === layer) ?? null;
}

export function colorToHex([r, g, b]: Color): string {
  return '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
}

/** "#rrggbb" to [r, g, b]. */
export function hexToColor(hex: string): Color {
  const digits = hex.replace(/^#/, '');
  return [0, 2, 4].map((at) => parseInt(digits.slice(at, at + 2), 16)) as Color;
}
