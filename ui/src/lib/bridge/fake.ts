// A stand-in for the program's page API in tests: records every call as the program would
// receive it, answers from a table of replies, and emits events to the page's listeners.

import type { BridgeEvent, PageApi } from './index';

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

/** A reply: a value, or a function of the arguments (a thrown error or rejected promise fails the call). */
export type FakeReply = ((args: Record<string, unknown> | undefined) => unknown) | object | string | number | boolean | null;

export class FakeBridge implements PageApi {
  readonly calls: Call[] = [];
  private readonly replies = new Map<string, FakeReply>();
  private readonly callbacks = new Map<number, (data: unknown) => void>();
  private readonly listeners: { event: string; eventId: number; callback: number }[] = [];
  private nextId = 1;

  constructor(replies: Record<string, FakeReply> = {}) {
    for (const [cmd, reply] of Object.entries(replies)) this.replies.set(cmd, reply);
  }

  /** Sets the reply of `cmd` for later calls. */
  reply(cmd: string, reply: FakeReply): this {
    this.replies.set(cmd, reply);
    return this;
  }

  /** Makes later calls of `cmd` fail with `message`. */
  fail(cmd: string, message = `${cmd} failed`): this {
    return this.reply(cmd, () => {
      throw new Error(message);
    });
  }

  /** The names of the commands called so far, in order. */
  get commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    // What the program receives: the argument object as JSON.
    const sent = args === undefined ? undefined : (JSON.parse(JSON.stringify(args)) as Record<string, unknown>);
    this.calls.push({ cmd, args: sent });
    if (cmd === 'plugin:event|listen') return this.subscribe(sent ?? {});
    if (cmd === 'plugin:event|unlisten') {
      const at = this.listeners.findIndex((l) => l.event === sent?.event && l.eventId === sent?.eventId);
      if (at >= 0) this.listeners.splice(at, 1);
      return Promise.resolve(null);
    }
    if (!this.replies.has(cmd)) return Promise.reject(new Error(`command ${cmd} not found`));
    const reply = this.replies.get(cmd);
    try {
      return Promise.resolve(typeof reply === 'function' ? (reply as (a: unknown) => unknown)(sent) : reply);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  async listen(event: string, handler: (event: BridgeEvent<unknown>) => void) {
    const callback = this.transformCallback(handler as (data: unknown) => void);
    const eventId = await this.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callback });
    return async () => {
      this.callbacks.delete(callback);
      await this.invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  transformCallback(callback: (data: unknown) => void): number {
    const id = this.nextId++;
    this.callbacks.set(id, callback);
    return id;
  }

  /** Delivers `payload` to every listener of `event`, as the program does. */
  emit(event: string, payload: unknown): void {
    for (const l of [...this.listeners])
      if (l.event === event) this.callbacks.get(l.callback)?.({ event, id: l.eventId, payload });
  }

  /** Sends a message on a channel the page passed as an argument. */
  send(channel: number, message: unknown): void {
    this.callbacks.get(channel)?.(message);
  }

  /** The events someone listens to now. */
  get listened(): string[] {
    return this.listeners.map((l) => l.event);
  }

  private subscribe(args: Record<string, unknown>): Promise<unknown> {
    if (this.replies.has('plugin:event|listen')) {
      try {
        const reply = this.replies.get('plugin:event|listen');
        if (typeof reply === 'function') (reply as (a: unknown) => unknown)(args);
      } catch (error) {
        return Promise.reject(error);
      }
    }
    const eventId = this.nextId++;
    this.listeners.push({ event: String(args.event), eventId, callback: Number(args.handler) });
    return Promise.resolve(eventId);
  }
}

/** Waits until every promise callback queued so far has run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
