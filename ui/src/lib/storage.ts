// The page's local storage; reading the property itself can throw where storage is off.

export type PageStorage = Pick<Storage, 'getItem' | 'setItem'>;

export function pageStorage(): PageStorage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/** The stored text, or null when absent or unreadable. */
export function readKey(storage: PageStorage | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; a failure is ignored (the page works on without it). */
export function writeKey(storage: PageStorage | undefined, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Storage full or off: the choice lasts for this run only.
  }
}
