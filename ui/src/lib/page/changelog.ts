// The release notes shipped with the page, parsed once, and the rule that shows them once per version.

import CHANGELOG from './CHANGELOG.md?raw';
import { readKey, writeKey, type PageStorage } from '../storage';

export interface Segment {
  text: string;
  bold: boolean;
}

export interface ChangelogEntry {
  version: string;
  summary: string;
  bullets: Segment[][];
}

export const CHANGELOG_SEEN_KEY = 'trovix.changelogSeen';

const HEADING = /^##[ \t]+([^ \t#].*)$/;
const BULLET = /^[-*][ \t]+(.*)$/;

/** Splits at the shortest **…** spans holding at least one character; a lone ** stays as text. */
export function boldSegments(text: string): Segment[] {
  const segments: Segment[] = [];
  const span = /\*\*(.+?)\*\*/g;
  let at = 0;
  for (let m = span.exec(text); m; m = span.exec(text)) {
    if (m.index > at) segments.push({ text: text.slice(at, m.index), bold: false });
    segments.push({ text: m[1], bold: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) segments.push({ text: text.slice(at), bold: false });
  return segments;
}

const written = (segments: Segment[]) => segments.map((s) => (s.bold ? `**${s.text}**` : s.text)).join('');

export function parseChangelog(text: string): ChangelogEntry[] {
  const entries: ChangelogEntry[] = [];
  let entry: ChangelogEntry | null = null;
  let inBullet = false;
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    const heading = HEADING.exec(line);
    if (heading) {
      entry = { version: heading[1].replace(/^v/, ''), summary: '', bullets: [] };
      entries.push(entry);
      inBullet = false;
      continue;
    }
    if (!entry || line.startsWith('#')) continue;
    const bullet = BULLET.exec(line);
    if (bullet) {
      entry.bullets.push(boldSegments(bullet[1]));
      inBullet = true;
    } else if (line === '') {
      inBullet = false;
    } else if (inBullet) {
      const last = entry.bullets.length - 1;
      entry.bullets[last] = boldSegments(`${written(entry.bullets[last])} ${line}`);
    } else if (entry.bullets.length === 0) {
      entry.summary = entry.summary ? `${entry.summary} ${line}` : line;
    }
  }
  return entries;
}

export const CHANGELOG_ENTRIES: readonly ChangelogEntry[] = parseChangelog(CHANGELOG);

export function changelogEntry(version: string): ChangelogEntry | null {
  return CHANGELOG_ENTRIES.find((e) => e.version === version) ?? null;
}

/** The version whose notes to show at this start, none when they were seen or the version is unknown. */
export async function checkWhatsNew(version: () => Promise<string>, storage: PageStorage | undefined): Promise<string | null> {
  let current: string;
  try {
    current = await version();
  } catch {
    return null;
  }
  return readKey(storage, CHANGELOG_SEEN_KEY) === current ? null : current;
}

export function markChangelogSeen(version: string, storage: PageStorage | undefined): void {
  writeKey(storage, CHANGELOG_SEEN_KEY, version);
}
