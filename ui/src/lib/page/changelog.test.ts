import { describe, expect, it } from 'vitest';
import { CHANGELOG_ENTRIES, changelogEntry, checkWhatsNew, markChangelogSeen, parseChangelog } from './changelog';

const plain = (text: string) => ({ text, bold: false });
const bold = (text: string) => ({ text, bold: true });

function memory(values: Record<string, string> = {}) {
  return {
    values,
    getItem: (key: string) => values[key] ?? null,
    setItem: (key: string, value: string) => void (values[key] = value),
  };
}

describe('changelog', () => {
  it('skips the title and instructions, drops a leading v, keeps summaries and bullets in order', () => {
    const entries = parseChangelog(
      [
        '# Notes',
        'Write entries below.',
        '## v2.0.0\r',
        '  First line  ',
        'second line',
        '### Details',
        '- **Bold** rest',
        'continued **on** next',
        '',
        'dropped after bullets',
        '* star bullet',
        '##3.0',
        '## # not a heading',
        '## 1.0.0',
        '-not a bullet',
      ].join('\n'),
    );
    expect(entries).toEqual([
      {
        version: '2.0.0',
        summary: 'First line second line',
        bullets: [[bold('Bold'), plain(' rest continued '), bold('on'), plain(' next')], [plain('star bullet')]],
      },
      { version: '1.0.0', summary: '-not a bullet', bullets: [] },
    ]);
  });

  it.each([
    ['**a**', [bold('a')]],
    ['x **** y', [plain('x **** y')]],
    ['lone ** star', [plain('lone ** star')]],
    ['**a** and **b**', [bold('a'), plain(' and '), bold('b')]],
    ['**a **b** c**', [bold('a '), plain('b'), bold(' c')]],
    ['<img src=x onerror=alert(1)>', [plain('<img src=x onerror=alert(1)>')]],
  ])('bold spans of %j', (text, segments) => {
    expect(parseChangelog(`## 1\n- ${text}`)[0].bullets[0]).toEqual(segments);
  });

  it('the shipped notes hold 1.6.0 then 1.5.0, found by exact version', () => {
    expect(CHANGELOG_ENTRIES.map((e) => e.version)).toEqual(['1.6.0', '1.5.0']);
    const latest = changelogEntry('1.6.0');
    expect(latest?.summary).toBe('');
    expect(latest?.bullets).toHaveLength(7);
    expect(latest?.bullets[0]).toEqual([bold('Pitch bend'), plain(' — a real 14-bit message type, on the sticks and touchpad.')]);
    expect(latest?.bullets[4]).toEqual([bold('The editor closes on any click outside a control.')]);
    expect(changelogEntry('1.5.0')?.bullets).toEqual([
      [bold('Update notifier'), plain(' in the header — downloads and restarts in place.')],
    ]);
    expect(changelogEntry('v1.6.0')).toBe(null);
  });
});

describe("what's new", () => {
  it('opens for a version not yet seen, never for a seen one or an unknown version', async () => {
    const storage = memory({ 'trovix.changelogSeen': '1.5.0' });
    expect(await checkWhatsNew(async () => '1.6.0', storage)).toBe('1.6.0');
    markChangelogSeen('1.6.0', storage);
    expect(storage.values['trovix.changelogSeen']).toBe('1.6.0');
    expect(await checkWhatsNew(async () => '1.6.0', storage)).toBe(null);
    expect(await checkWhatsNew(async () => '1.6.0', memory())).toBe('1.6.0');
    expect(await checkWhatsNew(() => Promise.reject(new Error('no version')), memory())).toBe(null);
    const broken = { getItem: () => { throw new Error('off'); }, setItem: () => { throw new Error('off'); } };
    expect(await checkWhatsNew(async () => '1.6.0', broken)).toBe('1.6.0');
    expect(() => markChangelogSeen('1.6.0', broken)).not.toThrow();
  });
});
