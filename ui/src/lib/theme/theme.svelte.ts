// Dark or light, kept in local storage and shown through the root element's data-theme.

import { pageStorage, readKey, writeKey, type PageStorage } from '../storage';

export type ThemeMode = 'dark' | 'light';

export const THEME_KEY = 'trovix.theme';

export const ThemeStore = $state<{ mode: ThemeMode }>({ mode: 'dark' });

function apply(): void {
  if (typeof document !== 'undefined') document.documentElement.dataset.theme = ThemeStore.mode;
}

/** Before the page is first drawn: only the exact text "light" gives the light look. */
export function initTheme(storage: PageStorage | undefined = pageStorage()): void {
  ThemeStore.mode = readKey(storage, THEME_KEY) === 'light' ? 'light' : 'dark';
  apply();
}

export function setTheme(mode: ThemeMode, storage: PageStorage | undefined = pageStorage()): void {
  ThemeStore.mode = mode;
  apply();
  writeKey(storage, THEME_KEY, mode);
}
