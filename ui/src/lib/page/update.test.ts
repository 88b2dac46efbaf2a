import { describe, expect, it } from 'vitest';
import { settle } from '../bridge/fake';
import { deferred, freshPage } from '../testing/fresh_page';
import { progressText } from './update';

describe('update progress', () => {
  it.each([
    [null, '…'],
    [0, '0%'],
    [0.25, '25%'],
    [0.499, '50%'],
    [1, '100%'],
  ])('%s reads %s', (progress, text) => {
    expect(progressText(progress)).toBe(text);
  });

  it('a retry shows the last progress until its own arrives; a longer download than announced stops at 100 %', async () => {
    const { fake, updater: u } = await freshPage({ 'plugin:updater|check': { rid: 7, version: '1.7.0' } });
    await u.checkForUpdate();
    let channel = 0;
    const install = deferred<null>();
    fake.reply('plugin:updater|download_and_install', (args) => {
      channel = Number(args?.onEvent);
      return install.promise;
    });
    const first = u.installUpdate();
    fake.send(channel, { event: 'Started', data: { contentLength: 1000 } });
    fake.send(channel, { event: 'Progress', data: { chunkLength: 600 } });
    expect(u.UpdaterStore.progress).toBe(0.6);
    install.reject(new Error('network'));
    await first;
    expect(u.UpdaterStore).toMatchObject({ installing: false, error: 'Update failed — try again later.', progress: 0.6 });

    const again = deferred<null>();
    fake.reply('plugin:updater|download_and_install', (args) => {
      channel = Number(args?.onEvent);
      return again.promise;
    });
    const second = u.installUpdate();
    expect(u.UpdaterStore).toMatchObject({ installing: true, error: null, progress: 0.6 });
    fake.send(channel, { event: 'Started', data: { contentLength: 1000 } });
    fake.send(channel, { event: 'Progress', data: { chunkLength: 700 } });
    expect(u.UpdaterStore.progress).toBe(0.7);
    fake.send(channel, { event: 'Progress', data: { chunkLength: 700 } });
    expect(u.UpdaterStore.progress).toBe(1);
    fake.reply('plugin:process|restart', null);
    again.resolve(null);
    await second;
    await settle();
    expect(fake.commands.at(-1)).toBe('plugin:process|restart');
  });
});
