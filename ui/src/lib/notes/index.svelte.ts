// Note names under the convention in force for middle C, and the notice shown when a newly
// detected DAW changes that convention.

import { invoke, listen, type Unlisten } from '../bridge';
import type { MiddleC, NoteNaming, NoteNamingInfo } from '../types';

export const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;

export const LETTER_SEMITONES: Readonly<Record<string, number>> = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };

export const OCTAVE_OFFSET: Readonly<Record<MiddleC, number>> = { c3: -2, c4: -1, c5: 0 };

export const MIDDLE_C_OPTIONS: readonly MiddleC[] = ['c3', 'c4', 'c5'];

export const MIDDLE_C_LABELS: Readonly<Record<MiddleC, string>> = {
  c3: 'C3 — Ableton, Logic, Cubase, Bitwig, Studio One',
  c4: 'C4 — scientific pitch, REAPER',
  c5: 'C5 — FL Studio',
};

export const NoteNamingStore = $state<{
  mode: NoteNaming;
  detectedDaw: string | null;
  middleC: MiddleC;
  toast: string | null;
}>({ mode: 'auto', detectedDaw: null, middleC: 'c3', toast: null });

export function octaveOffset(convention: string | null | undefined): number {
  return convention && Object.hasOwn(OCTAVE_OFFSET, convention) ? OCTAVE_OFFSET[convention as MiddleC] : -2;
}

export function noteName(note: number, convention: string | null | undefined): string {
  const pitch = ((note % 12) + 12) % 12;
  return `${NOTE_NAMES[pitch]}${Math.floor(note / 12) + octaveOffset(convention)}`;
}

const NOTE_TEXT = /^([A-Ga-g])(#|b)?(-?[0-9]+)$/;

/** A typed note name or number as a note 0..127; numbers are clamped, names out of range are none. */
export function parseNote(text: string, convention: string | null | undefined): number | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  if (/^-?[0-9]+$/.test(trimmed)) {
    // Past the range of a number, only the sign matters.
    const value = Number(trimmed);
    return value <= 0 ? 0 : value >= 127 ? 127 : value;
  }
  const match = NOTE_TEXT.exec(trimmed);
  if (!match) return null;
  const semitone = LETTER_SEMITONES[match[1].toLowerCase()] + (match[2] === '#' ? 1 : match[2] === 'b' ? -1 : 0);
  const note = (Number(match[3]) - octaveOffset(convention)) * 12 + semitone;
  return note >= 0 && note <= 127 ? note : null;
}

export function applyNoteNamingInfo(info: NoteNamingInfo): void {
  NoteNamingStore.mode = info.mode;
  NoteNamingStore.detectedDaw = info.detected_daw;
  NoteNamingStore.middleC = info.middle_c;
}

/** The notice for a change of convention that a detected DAW brought, else none. */
export function toastFor(info: NoteNamingInfo, before: MiddleC): string | null {
  if (info.middle_c === before || !info.detected_daw) return null;
  return `${info.detected_daw} detected — note names now match it (middle C = ${info.middle_c.toUpperCase()})`;
}

export async function initNoteNaming(): Promise<Unlisten> {
  applyNoteNamingInfo(await invoke<NoteNamingInfo>('get_note_naming'));
  return listen<NoteNamingInfo>('note-naming', ({ payload }) => {
    const toast = toastFor(payload, NoteNamingStore.middleC);
    applyNoteNamingInfo(payload);
    if (toast) NoteNamingStore.toast = toast;
  });
}

export async function setNoteNaming(mode: NoteNaming): Promise<void> {
  applyNoteNamingInfo(await invoke<NoteNamingInfo>('set_note_naming', { mode }));
  NoteNamingStore.toast = null;
}

export function dismissNoteToast(): void {
  NoteNamingStore.toast = null;
}
