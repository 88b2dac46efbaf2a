import { beforeEach, expect, it } from 'vitest';
import { ThemeStore, initTheme, setTheme } from './theme.svelte';

const throwing = {
  getItem: (): string | null => {
    throw new Error('storage is off');
  },
  setItem: () => {
    throw new Error('storage is off');
  },
};

beforeEach(() => {
  localStorage.clear();
  delete document.documentElement.dataset.theme;
});

it.each([
  ['light', 'light'],
  ['dark', 'dark'],
  ['Light', 'dark'],
  [' light', 'dark'],
  ['', 'dark'],
  [null, 'dark'],
])('the stored theme %j shows %s', (stored, mode) => {
  if (stored !== null) localStorage.setItem('trovix.theme', stored);
  initTheme();
  expect(ThemeStore.mode).toBe(mode);
  expect(document.documentElement.dataset.theme).toBe(mode);
});

it('unreadable storage shows dark; an unwritable one still switches', () => {
  initTheme(throwing);
  expect([ThemeStore.mode, document.documentElement.dataset.theme]).toEqual(['dark', 'dark']);
  setTheme('light', throwing);
  expect([ThemeStore.mode, document.documentElement.dataset.theme]).toEqual(['light', 'light']);
});

it('a chosen theme is kept for the next start', () => {
  setTheme('light');
  expect(localStorage.getItem('trovix.theme')).toBe('light');
  setTheme('dark');
  initTheme();
  expect(ThemeStore.mode).toBe('dark');
});
