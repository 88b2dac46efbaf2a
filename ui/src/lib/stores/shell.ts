// The few shell commands the page uses directly, and usage flags.

import { invoke } from '../bridge';

/** The application's version ("1.6.0"). */
export const appVersion = (): Promise<string> => invoke<string>('plugin:app|version');

/** The system the program runs on ("linux", "windows"), for advice that differs between them. */
export const systemName = (): Promise<string> => invoke<string>('plugin:os|platform');

/** Opens an address of the maker's web site in the default browser; callers catch failures. */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}

/** Keeps the window above the others, or not. */
export async function setAlwaysOnTop(value: boolean): Promise<void> {
  await invoke('plugin:window|set_always_on_top', { label: WINDOW_LABEL, value });
}

export const WINDOW_LABEL = 'main';

/** Records a one-time usage flag ("used_gyro", "used_presets"). */
export async function markUsage(name: 'used_gyro' | 'used_presets'): Promise<void> {
  await invoke('analytics_flag', { name }).catch(() => {});
}
