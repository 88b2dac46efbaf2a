import { describe, expect, it } from 'vitest';
import { freshPage } from '../testing/fresh_page';
import { noteName, parseNote } from './index.svelte';

describe('noteName', () => {
  // note, under c3, c4, c5
  it.each([
    [60, 'C3', 'C4', 'C5'],
    [61, 'C#3', 'C#4', 'C#5'],
    [0, 'C-2', 'C-1', 'C0'],
    [11, 'B-2', 'B-1', 'B0'],
    [127, 'G8', 'G9', 'G10'],
    [-1, 'B-3', 'B-2', 'B-1'],
  ])('names note %i', (note, c3, c4, c5) => {
    expect([noteName(note, 'c3'), noteName(note, 'c4'), noteName(note, 'c5')]).toEqual([c3, c4, c5]);
    expect(noteName(note, 'c6')).toBe(c3); // any other convention counts as c3
    expect(noteName(note, null)).toBe(c3);
  });
});

describe('parseNote', () => {
  // text, under c3, c4, c5 (null: none)
  it.each([
    ['C3', 60, 48, 36],
    ['c3', 60, 48, 36],
    ['C#3', 61, 49, 37],
    ['Db3', 61, 49, 37],
    ['db3', 61, 49, 37],
    ['Cb3', 59, 47, 35],
    ['B#3', 72, 60, 48],
    ['C4', 72, 60, 48],
    ['G8', 127, 115, 103],
    ['G#8', null, 116, 104],
    ['C-2', 0, null, null],
    ['Cb-2', null, null, null],
    ['  e4 ', 76, 64, 52],
    ['60', 60, 60, 60],
    [' 60 ', 60, 60, 60],
    ['-5', 0, 0, 0],
    ['300', 127, 127, 127],
    ['99999999999999999999999', 127, 127, 127],
    ['-0', 0, 0, 0],
    ['', null, null, null],
    ['   ', null, null, null],
    ['H2', null, null, null],
    ['DB3', null, null, null],
    ['C 3', null, null, null],
    ['+5', null, null, null],
    ['C+3', null, null, null],
    ['C##3', null, null, null],
    ['C', null, null, null],
    ['5.5', null, null, null],
    ['C3x', null, null, null],
  ])('reads %j', (text, c3, c4, c5) => {
    expect([parseNote(text, 'c3'), parseNote(text, 'c4'), parseNote(text, 'c5')]).toEqual([c3, c4, c5]);
  });

  it('reads back every name it gives', () => {
    for (const convention of ['c3', 'c4', 'c5'])
      for (let note = 0; note <= 127; note++) expect(parseNote(noteName(note, convention), convention)).toBe(note);
  });
});

describe('NoteNamingStore', () => {
  const info = (middle_c: string, detected_daw: string | null, mode = 'auto') => ({ mode, detected_daw, middle_c });

  it('reads the naming, then follows its event with a notice only for a DAW that changed it', async () => {
    const { fake, notes } = await freshPage({ get_note_naming: info('c3', null) });
    const unlisten = await notes.initNoteNaming();
    expect(fake.commands).toEqual(['get_note_naming', 'plugin:event|listen']);
    expect(fake.calls[1].args).toMatchObject({ event: 'note-naming', target: { kind: 'Any' } });

    fake.emit('note-naming', info('c5', 'FL Studio'));
    expect({ ...notes.NoteNamingStore }).toEqual({
      mode: 'auto',
      detectedDaw: 'FL Studio',
      middleC: 'c5',
      toast: 'FL Studio detected — note names now match it (middle C = C5)',
    });
    expect(noteName(60, notes.NoteNamingStore.middleC)).toBe('C5');

    fake.emit('note-naming', info('c5', 'FL Studio')); // same convention: notice unchanged
    expect(notes.NoteNamingStore.toast).toContain('FL Studio');
    notes.dismissNoteToast();
    fake.emit('note-naming', info('c4', null)); // no DAW: no notice
    expect([notes.NoteNamingStore.middleC, notes.NoteNamingStore.toast]).toEqual(['c4', null]);
    fake.emit('note-naming', info('c3', 'Ableton Live'));
    expect(notes.NoteNamingStore.toast).toBe('Ableton Live detected — note names now match it (middle C = C3)');

    unlisten();
  });

  it('choosing a convention applies the reply and clears the notice', async () => {
    const { fake, notes } = await freshPage({ set_note_naming: info('c4', null, 'c4') });
    notes.NoteNamingStore.toast = 'FL Studio detected — …';
    await notes.setNoteNaming('c4');
    expect(fake.calls).toEqual([{ cmd: 'set_note_naming', args: { mode: 'c4' } }]);
    expect({ ...notes.NoteNamingStore }).toEqual({ mode: 'c4', detectedDaw: null, middleC: 'c4', toast: null });
  });

  it('keeps everything as it was when a command fails', async () => {
    const { fake, notes } = await freshPage();
    fake.fail('get_note_naming').fail('set_note_naming');
    await expect(notes.initNoteNaming()).rejects.toThrow();
    expect(fake.listened).toEqual([]);
    notes.NoteNamingStore.toast = 'kept';
    await expect(notes.setNoteNaming('c5')).rejects.toThrow();
    expect({ ...notes.NoteNamingStore }).toEqual({ mode: 'auto', detectedDaw: null, middleC: 'c3', toast: 'kept' });
  });
});
