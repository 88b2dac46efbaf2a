// The page's only door to the back end: commands with a promised reply, events with an
// unlisten function, and channels for messages that one call sends back several times.
// Production uses the program's page API (window.__TROVIX__); tests put a fake in its place.

/** The program's page API, installed before any script of the page runs. */
export interface PageApi {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent<unknown>) => void): Promise<() => Promise<void> | void>;
  /** Registers a callback the program can call by its id (events, channels). */
  transformCallback(callback: (data: unknown) => void, once?: boolean): number;
}

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => void;

declare global {
  interface Window {
    __TROVIX__?: PageApi;
  }
}

let injected: PageApi | null = null;

/** Tests: every later call goes to `api` (null: back to the program's). */
export function useBridge(api: PageApi | null): void {
  injected = api;
}

function api(): PageApi {
  const found = injected ?? (typeof window !== 'undefined' ? window.__TROVIX__ : undefined);
  if (!found) throw new Error('the page runs outside Trovix: no bridge to the back end');
  return found;
}

/** Invokes a command; `args` keys go out exactly as given, keys without a value are left out. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (args === undefined ? api().invoke(cmd) : api().invoke(cmd, args)) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Subscribes to a back-end event for any target; resolves to the function that ends it. */
export async function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten> {
  const unlisten = await api().listen(event, handler as (event: BridgeEvent<unknown>) => void);
  return () => {
    // Ending a subscription never fails the caller: the page may be going away.
    Promise.resolve()
      .then(unlisten)
      .catch(() => {});
  };
}

/** Messages sent back by one call, in order. Passed in an argument object, it travels as its id. */
export class Channel<T> {
  readonly id: number;

  constructor(onMessage: (message: T) => void) {
    this.id = api().transformCallback((data) => onMessage(data as T));
  }

  toJSON(): number {
    return this.id;
  }
}
