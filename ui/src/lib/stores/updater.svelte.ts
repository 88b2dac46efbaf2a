// The self-update: one check per page load, then download, install and restart on request.

import { Channel, invoke } from '../bridge';

export interface Update {
  rid: number;
  version: string;
}

export const UpdaterStore = $state<{
  available: boolean;
  version: string | null;
  installing: boolean;
  progress: number | null;
  error: string | null;
}>({ available: false, version: null, installing: false, progress: null, error: null });

/** The update the check found; kept outside the store, the page only hands it back. */
let pendingUpdate: Update | null = null;

export const UPDATE_FAILED = 'Update failed — try again later.';

type Progress =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export async function checkForUpdate(): Promise<void> {
  try {
    const update = await invoke<Update | null>('plugin:updater|check', {});
    if (!update) return;
    pendingUpdate = update;
    UpdaterStore.available = true;
    UpdaterStore.version = update.version;
  } catch {
    // No update shown: the user loses nothing.
  }
}

export async function installUpdate(): Promise<void> {
  const update = pendingUpdate;
  if (!update) return;
  UpdaterStore.error = null;
  UpdaterStore.installing = true;
  let downloaded = 0;
  let total = 0;
  try {
    const onEvent = new Channel<Progress>((message) => {
      if (message.event === 'Started') {
        total = message.data.contentLength ?? 0;
      } else if (message.event === 'Progress') {
        downloaded += message.data.chunkLength;
        // A server that sends more than it announced never shows more than 100 %.
        UpdaterStore.progress = total > 0 ? Math.min(1, downloaded / total) : null;
      }
    });
    await invoke('plugin:updater|download_and_install', { onEvent, rid: update.rid });
    await invoke('plugin:process|restart');
  } catch {
    UpdaterStore.error = UPDATE_FAILED;
    UpdaterStore.installing = false;
  }
}
