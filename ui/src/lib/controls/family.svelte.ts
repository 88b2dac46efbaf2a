// Which controller family the page draws and names: the one chosen in local storage, else
// the connected pad's.

import { pageStorage, readKey, type PageStorage } from '../storage';
import { FAMILIES, type Family } from './tables';

/** Chosen outside the page; the page only reads it. */
export const FAMILY_KEY = 'trovix.controller';

// `id` is the profile the back end reported; it names one of FAMILIES for every pad it knows.
export const ControllerFamilyStore = $state<{ id: Family | string; choice: 'auto' | Family }>({
  id: 'sony',
  choice: 'auto',
});

/** Reads the stored choice; done once when the page's code loads. */
export function loadFamilyChoice(storage: PageStorage | undefined): void {
  const value = readKey(storage, FAMILY_KEY);
  const chosen = FAMILIES.find((f) => f === value) ?? null;
  ControllerFamilyStore.choice = chosen ?? 'auto';
  ControllerFamilyStore.id = chosen ?? 'sony';
}

/** Follows the connected pad while no family was chosen. */
export function applyPadProfile(profile: string): void {
  if (ControllerFamilyStore.choice !== 'auto') return;
  ControllerFamilyStore.id = profile;
}

loadFamilyChoice(pageStorage());
