// The back end's records as the page receives them (JSON form of the commands and events).

export type Behavior = 'momentary' | 'toggle' | 'absolute';
export type ModBehavior = 'hold' | 'toggle';
export type Rumble = 'off' | 'soft' | 'double' | 'triple';
export type TargetKind = 'note' | 'cc' | 'bend';
export type NoteNaming = 'auto' | 'c3' | 'c4' | 'c5';
export type MiddleC = 'c3' | 'c4' | 'c5';
export type ControllerProfile = 'sony' | 'xbox' | 'generic';
export type Color = [number, number, number];

export interface RawTarget {
  type: 'raw';
  channel: number;
  kind: TargetKind;
  number: number;
  on_value: number;
  min: number;
  max: number;
}
export type Target = RawTarget | { type: 'none' };

export interface Binding {
  control: string;
  layer: string;
  behavior: Behavior;
  target: Target;
  rumble?: Rumble;
}

export interface Layer {
  id: string;
  name: string;
  color: Color;
  rumble: Rumble;
}

export interface Modifier {
  control: string;
  behavior: ModBehavior;
  layer: string;
}

export interface Mapping {
  version: number;
  layers: Layer[];
  modifiers: Modifier[];
  bindings: Binding[];
  digital_axes: string[];
  global_controls: string[];
}

export interface PresetEntry {
  name: string;
  builtin: boolean;
}

export interface PadStatus {
  connected: boolean;
  name: string;
  profile: string;
  device_key: string;
}

export interface MidiStatus {
  connected: boolean;
  port: string | null;
  error: string | null;
}

export interface PadInput {
  control: string;
  value: number;
  pressed: boolean;
}

export interface PadRaw {
  code: string;
  label: string;
  value: number;
  pressed: boolean;
}

export interface ToggleState {
  control: string;
  layer: string;
  on: boolean;
}

export interface EngineNotice {
  level: string;
  message: string;
}

export interface NoteNamingInfo {
  mode: NoteNaming;
  detected_daw: string | null;
  middle_c: MiddleC;
}
