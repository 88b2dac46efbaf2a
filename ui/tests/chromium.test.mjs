// The built page in Chromium, served from a local static server, with the fake bridge in place
// of the program. Run by CTest: node --test tests/chromium.test.mjs
//   TROVIX_PAGE_DIR  the built page (the folder the program embeds)
//   TROVIX_ARTIFACTS screenshots are kept here
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { buildSync } from 'esbuild';
import { chromium } from 'playwright-core';

const PAGE_DIR = process.env.TROVIX_PAGE_DIR ?? fileURLToPath(new URL('../build', import.meta.url));
const ARTIFACTS = process.env.TROVIX_ARTIFACTS ?? fileURLToPath(new URL('../build-artifacts', import.meta.url));
const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

// What the program answers at start, enough for the page to load without one failed call.
const MAPPING = {
  version: 2,
  layers: [
    { id: 'base', name: 'Base', color: [22, 209, 166], rumble: 'off' },
    { id: 'layer_l1', name: 'Shift (l1)', color: [240, 80, 80], rumble: 'soft' },
  ],
  modifiers: [{ control: 'l1', behavior: 'hold', layer: 'layer_l1' }],
  bindings: [
    {
      control: 'cross',
      layer: 'base',
      behavior: 'momentary',
      target: { type: 'raw', channel: 0, kind: 'note', number: 60, on_value: 127, min: 0, max: 127 },
      rumble: 'off',
    },
  ],
  digital_axes: [],
  global_controls: [],
};
const REPLIES = {
  get_mapping: MAPPING,
  pad_status: { connected: false, name: '', profile: '', device_key: '' },
  midi_needs_port: true,
  get_midi_port: null,
  midi_status: { connected: true, port: 'Trovix Test Port', error: null },
  list_midi_ports: ['Trovix Test Port'],
  set_midi_port: null,
  get_note_naming: { mode: 'auto', detected_daw: null, middle_c: 'c3' },
  set_note_naming: { mode: 'auto', detected_daw: null, middle_c: 'c3' },
  get_debug: false,
  list_presets: [
    { name: 'MIDI Notes', builtin: true },
    { name: 'Drums', builtin: true },
    { name: 'Mine', builtin: false },
  ],
  current_preset: 'MIDI Notes',
  load_preset: MAPPING,
  set_active_layer: null,
  set_aspect_ratio: null,
  analytics_flag: null,
  reveal_preset: null,
  open_config_dir: null,
  'plugin:window|set_always_on_top': null,
  'plugin:updater|check': null,
  'plugin:app|version': '1.6.0',
  'plugin:os|platform': 'linux',
};

const fakeScript = buildSync({
  entryPoints: [fileURLToPath(new URL('../src/lib/bridge/fake.ts', import.meta.url))],
  bundle: true,
  format: 'iife',
  globalName: 'TrovixFake',
  write: false,
}).outputFiles[0].text;

// The geometry checks the program's own window runs too (tests/app), run here in Chromium.
const GEOMETRY = readFileSync(fileURLToPath(new URL('./geometry.js', import.meta.url)), 'utf8');

let server;
let origin;
let browser;

function serve(request, response) {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  let file = normalize(join(PAGE_DIR, path));
  if (!file.startsWith(PAGE_DIR)) file = join(PAGE_DIR, 'index.html');
  try {
    if (!statSync(file).isFile()) file = join(PAGE_DIR, 'index.html');
  } catch {
    file = join(PAGE_DIR, 'index.html'); // the single page answers every path
  }
  response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
  response.end(readFileSync(file));
}

before(async () => {
  mkdirSync(ARTIFACTS, { recursive: true });
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      '--disable-quic',
    ],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

/** A fresh page with the fake bridge; collects console errors and uncaught errors. */
async function openPage({ theme, family, width = 820, height = 538, replies = {}, seen = '1.6.0', reducedMotion = true } = {}) {
  const context = await browser.newContext({
    viewport: { width, height },
    reducedMotion: reducedMotion ? 'reduce' : 'no-preference',
  });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('dialog', (dialog) => {
    errors.push(`a script opened a ${dialog.type()}: ${dialog.message()}`);
    void dialog.dismiss();
  });
  const failed = [];
  page.on('requestfailed', (request) => failed.push(request.url()));
  page.on('response', (response) => {
    if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
  });
  await page.addInitScript(
    ({ fake, replies, theme, family, seen }) => {
      // eslint-disable-next-line no-new-func
      new Function(fake)();
      const bridge = (window.__TROVIX__ = window.__fake = new window.TrovixFake.FakeBridge(replies));
      // The mapping edits the editors make, answered as the program does: the whole mapping.
      let mapping = structuredClone(replies.get_mapping);
      const edit = (change) => (args) => (change(args), structuredClone(mapping));
      const listed = (list, item, on) => (on ? [...list.filter((x) => x !== item), item] : list.filter((x) => x !== item));
      const answers = {
        get_mapping: () => structuredClone(mapping),
        update_binding: edit(({ binding }) => {
          const same = (b) => b.control === binding.control && b.layer === binding.layer;
          const full = { rumble: 'off', ...binding };
          mapping.bindings = mapping.bindings.some(same)
            ? mapping.bindings.map((b) => (same(b) ? full : b))
            : [...mapping.bindings, full];
        }),
        set_global_control: edit(({ control, on }) => (mapping.global_controls = listed(mapping.global_controls, control, on))),
        set_axis_digital: edit(({ control, on }) => (mapping.digital_axes = listed(mapping.digital_axes, control, on))),
      };
      for (const [cmd, answer] of Object.entries(answers)) if (!(cmd in replies) || cmd === 'get_mapping') bridge.reply(cmd, answer);
      window.__mapping = () => mapping;
      if (sessionStorage.getItem('started')) return; // a reload keeps what the page stored
      sessionStorage.setItem('started', '1');
      if (theme) localStorage.setItem('trovix.theme', theme);
      if (family) localStorage.setItem('trovix.controller', family);
      if (seen) localStorage.setItem('trovix.changelogSeen', seen);
    },
    { fake: `${fakeScript}; window.TrovixFake = TrovixFake;`, replies: { ...REPLIES, ...replies }, theme, family, seen },
  );
  await page.goto(`${origin}/`);
  await page.getByRole('button', { name: 'BASE' }).waitFor();
  return { context, page, errors, failed };
}

const commands = (page) => page.evaluate(() => window.__fake.calls);
const sent = async (page, cmd) => (await commands(page)).filter((c) => c.cmd === cmd).map((c) => c.args);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);

/** Waits until `check` holds for the calls the page made. */
async function waitForCall(page, cmd, args) {
  await page.waitForFunction(
    ([cmd, args]) => window.__fake.calls.some((c) => c.cmd === cmd && JSON.stringify(c.args) === JSON.stringify(args)),
    [cmd, args],
    { timeout: 20_000 },
  );
}

test('loads with no console error and follows the pad through the stores', async () => {
  const { context, page, errors, failed } = await openPage();
  assert.equal(await page.getByRole('img', { name: 'No controller connected' }).count(), 1);
  await emit(page, 'pad-connection', { connected: true, name: 'Xbox Series X Controller', profile: 'xbox', device_key: 'k' });
  await emit(page, 'pad-input', { control: 'share', value: 1, pressed: true });
  await page.getByRole('img', { name: 'Xbox Series X Controller connected' }).waitFor();
  await page.locator('footer button[data-control="share"]').filter({ hasText: 'View' }).waitFor();
  const called = (await commands(page)).map((c) => c.cmd);
  for (const cmd of ['get_mapping', 'pad_status', 'midi_status', 'get_note_naming', 'get_debug', 'plugin:updater|check', 'list_presets'])
    assert.ok(called.includes(cmd), `${cmd} in ${called}`);
  assert.deepEqual(errors, []);
  assert.deepEqual(failed, []);
  await context.close();
});

test('the light theme from storage gives the light tokens, and settings switch back', async () => {
  const { context, page, errors } = await openPage({ theme: 'light' });
  const bg = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim());
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  assert.equal(await bg(), '#eceef1');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(236, 238, 241)');
  await page.getByRole('button', { name: 'Settings' }).click();
  const theme = page.getByRole('group', { name: 'Theme' });
  assert.equal(await theme.getByRole('button', { name: 'Light' }).getAttribute('aria-pressed'), 'true');
  await theme.getByRole('button', { name: 'Dark' }).click();
  assert.equal(await bg(), '#000000');
  assert.equal(await page.evaluate(() => localStorage.getItem('trovix.theme')), 'dark');
  assert.deepEqual(errors, []);
  await context.close();
});

test('all six fonts load from /fonts/', async () => {
  const { context, page, errors, failed } = await openPage();
  const fonts = await page.evaluate(async () => {
    const faces = [...document.fonts];
    await Promise.all(faces.map((face) => face.load()));
    return faces.map((face) => `${face.family.replaceAll('"', '')} ${face.weight} ${face.status}`).sort();
  });
  assert.deepEqual(fonts, [
    'IBM Plex Mono 400 loaded',
    'IBM Plex Mono 500 loaded',
    'Inter 400 loaded',
    'Inter 500 loaded',
    'Inter 600 loaded',
    'Inter 700 loaded',
  ]);
  assert.deepEqual(failed, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a tooltip shows on hover and on keyboard focus', async () => {
  const { context, page } = await openPage();
  const button = page.getByRole('button', { name: 'Settings' });
  const tip = page.locator('.zq-tip');
  const shown = () => page.waitForFunction(() => document.querySelector('.zq-tip.shown')?.textContent === 'Settings', null, { timeout: 10_000 });
  assert.equal(await tip.isVisible(), false);

  await button.hover();
  await shown();
  await page.waitForFunction(() => getComputedStyle(document.querySelector('.zq-tip')).opacity === '1');
  await page.screenshot({ path: join(ARTIFACTS, 'page_tooltip.png') });

  await page.mouse.move(400, 300);
  await tip.waitFor({ state: 'hidden' });
  await button.focus();
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Tab');
  assert.equal(await button.evaluate((el) => el === document.activeElement), true);
  await shown();

  // Settings closed with Escape hands the focus back to its button, with no tip over the dot.
  await button.press('Enter');
  await page.getByRole('dialog').waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Settings');
  assert.equal(await tip.evaluate((el) => [el.dataset.for, el.classList.contains('shown')].join()), ',false');
  await context.close();
});

test('layer pills read BASE and numbers and engage layers', async () => {
  const { context, page, errors } = await openPage();
  const pills = page.locator('footer [aria-pressed]');
  assert.deepEqual(await pills.allTextContents().then((t) => t.map((x) => x.trim())), ['BASE', '1']);
  assert.equal(await pills.nth(1).getAttribute('title'), 'Shift (l1)');
  await page.getByRole('button', { name: '1', exact: true }).click();
  await waitForCall(page, 'set_active_layer', { layer: 'layer_l1' });
  assert.equal(await pills.nth(1).getAttribute('aria-pressed'), 'false'); // only the event moves the pill
  await emit(page, 'active-layer', { layer: 'layer_l1' });
  await page.waitForFunction(() => document.querySelectorAll('footer [aria-pressed="true"]')[0]?.textContent.trim() === '1');
  assert.equal(await pills.nth(1).evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(240, 80, 80)');
  await pills.nth(1).click();
  await waitForCall(page, 'set_active_layer', { layer: 'base' });
  // A mapping that names one layer twice still draws both pills.
  await page.evaluate((m) => {
    window.__fake.reply('get_mapping', { ...m, layers: [...m.layers, m.layers[1]] });
  }, MAPPING);
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('button', { name: 'Reset mappings' }).click();
  await page.evaluate(() => window.__fake.reply('reset_mapping', null));
  await page.getByRole('button', { name: 'Reset', exact: true }).click();
  await page.getByRole('button', { name: 'Reset mappings' }).waitFor();
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelectorAll('footer [aria-pressed]').length === 3);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the readout shows Press a control, then the pressed control and its target', async () => {
  const { context, page, errors } = await openPage();
  const footer = page.locator('footer');
  await footer.getByText('Press a control').waitFor();
  await emit(page, 'pad-input', { control: 'circle', value: 1, pressed: true });
  const readout = footer.locator('[data-control]');
  await page.waitForFunction(() => document.querySelector('footer [data-control]')?.dataset.control === 'circle');
  assert.match(await readout.innerText(), /CIRCLE\s*\/\s*UNASSIGNED/);
  await emit(page, 'pad-input', { control: 'cross', value: 1, pressed: true });
  await emit(page, 'pad-input', { control: 'circle', value: 0, pressed: false });
  await page.waitForFunction(() => document.querySelector('footer [data-control]')?.dataset.control === 'cross');
  assert.match(await readout.innerText(), /CROSS\s*\/\s*NOTE 60\s*CH 1/);
  // A click on the readout opens its control's editor; a new press moves it.
  await readout.click();
  await page.locator('[data-dock] [data-control="cross"]').waitFor();
  await emit(page, 'pad-input', { control: 'cross', value: 0, pressed: false });
  await emit(page, 'pad-input', { control: 'square', value: 1, pressed: true });
  await page.locator('[data-dock] [data-control="square"]').waitFor();
  // A click outside the editor closes it.
  await page.mouse.click(400, 80);
  await page.locator('[data-dock]').waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the preset menu loads, saves, renames and removes', async () => {
  const { context, page, errors } = await openPage({
    replies: { current_preset: null },
  });
  await page.evaluate(() => {
    const list = [
      { name: 'MIDI Notes', builtin: true },
      { name: 'Mine', builtin: false },
    ];
    const fake = window.__fake;
    fake.reply('save_preset', ({ name }) => (list.some((p) => p.name === name) ? list : (list.push({ name, builtin: false }), list)));
    fake.reply('rename_preset', (args) => (list.find((p) => p.name === args.old).name = args.new, list));
    fake.reply('delete_preset', ({ name }) => (list.splice(list.findIndex((p) => p.name === name), 1), list));
  });
  const trigger = page.locator('.zq-preset-trigger');
  assert.equal((await trigger.innerText()).trim(), 'PRESETS');
  await trigger.click();
  assert.equal(await trigger.getAttribute('aria-expanded'), 'true');
  const rows = page.locator('.zq-preset-drop [role="menuitem"]');
  assert.deepEqual(await rows.allInnerTexts().then((t) => t.map((x) => x.replace(/\s+/g, ' ').trim())), [
    'MIDI Notes BUILT-IN',
    'Drums BUILT-IN',
    'Mine',
    'Save current as…',
  ]);
  // Keyboard: down moves through the rows, Enter loads.
  const focused = () => page.evaluate(() => document.activeElement?.textContent?.replace(/\s+/g, ' ').trim());
  const order = ['MIDI Notes BUILT-IN', 'Drums BUILT-IN', 'Mine', 'Save current as…'];
  const seen = [];
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('ArrowDown');
    seen.push(await focused());
  }
  // Down cycles through the rows and the save item, never into the option buttons.
  for (let i = 1; i < seen.length; i++)
    assert.equal(order.indexOf(seen[i]), (order.indexOf(seen[i - 1]) + 1) % order.length, `${seen}`);
  while ((await focused()) !== 'Drums BUILT-IN') await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  await waitForCall(page, 'load_preset', { name: 'Drums' });
  await page.locator('.zq-preset-drop').waitFor({ state: 'detached' });
  assert.equal((await trigger.innerText()).trim(), 'Drums');
  const calls = (await commands(page)).map((c) => c.cmd);
  assert.ok(calls.indexOf('analytics_flag') < calls.indexOf('load_preset'));

  // Save current as…
  await trigger.click();
  await page.getByRole('menuitem', { name: 'Save current as…' }).click();
  const field = page.getByPlaceholder('Preset name…');
  assert.equal(await page.getByRole('button', { name: 'SAVE' }).isDisabled(), true);
  await field.press('Enter');
  assert.deepEqual(await sent(page, 'save_preset'), []);
  await field.fill('  Live set ');
  await field.press('Enter');
  await waitForCall(page, 'save_preset', { name: 'Live set' });
  await page.locator('.zq-preset-drop').waitFor({ state: 'detached' });
  assert.equal((await trigger.innerText()).trim(), 'Live set');

  // Rename: unchanged or blank sends nothing; a new name renames the current mark along.
  await trigger.click();
  const gear = (name) => page.locator('.zq-preset-drop .row', { hasText: name }).getByRole('button', { name: 'Preset options' });
  await gear('MIDI Notes').click();
  assert.deepEqual(await page.locator('.zq-ctx [role="menuitem"]').allInnerTexts(), ['Show in Finder']);
  await page.keyboard.press('Escape');
  await page.locator('.zq-ctx').waitFor({ state: 'detached' });
  assert.equal(await page.locator('.zq-preset-drop').count(), 1);
  await gear('Live set').click();
  assert.deepEqual(await page.locator('.zq-ctx [role="menuitem"]').allInnerTexts().then((t) => t.map((x) => x.trim())), [
    'Rename…',
    'Update to match current',
    'Show in Finder',
    'Remove…',
  ]);
  await page.getByRole('menuitem', { name: 'Rename…' }).click();
  const rename = page.getByRole('textbox', { name: 'New name for Live set' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'New name for Live set');
  await rename.press('Enter');
  await gear('Live set').click();
  await page.getByRole('menuitem', { name: 'Rename…' }).click();
  await rename.fill('   ');
  await rename.press('Enter');
  assert.deepEqual(await sent(page, 'rename_preset'), []);
  await gear('Live set').click();
  await page.getByRole('menuitem', { name: 'Rename…' }).click();
  await rename.fill('Stage');
  await rename.press('Enter');
  await waitForCall(page, 'rename_preset', { old: 'Live set', new: 'Stage' });
  await page.waitForFunction(() => document.querySelector('.zq-preset-trigger')?.textContent.trim() === 'Stage');

  // Closing the menu while renaming drops the typed name.
  await gear('Stage').click();
  await page.getByRole('menuitem', { name: 'Rename…' }).click();
  const typing = page.getByRole('textbox', { name: 'New name for Stage' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'New name for Stage');
  await typing.fill('Dropped');
  await trigger.click();
  await page.locator('.zq-preset-drop').waitFor({ state: 'detached' });
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  assert.deepEqual(await sent(page, 'rename_preset'), [{ old: 'Live set', new: 'Stage' }]);
  assert.equal(await trigger.getAttribute('aria-haspopup'), 'menu');
  await trigger.click();

  // Remove the current preset: the trigger reads PRESETS again; the menu stays open.
  await gear('Stage').click();
  await page.getByRole('menuitem', { name: 'Remove…' }).click();
  await waitForCall(page, 'delete_preset', { name: 'Stage' });
  await page.waitForFunction(() => document.querySelector('.zq-preset-trigger')?.textContent.trim() === 'PRESETS');
  assert.equal(await page.locator('.zq-preset-drop').count(), 1);
  await page.keyboard.press('Escape');
  await page.locator('.zq-preset-drop').waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('with many presets the menu stops above the footer', async () => {
  const many = Array.from({ length: 40 }, (_, i) => ({ name: `Preset ${i + 1}`, builtin: false }));
  const { context, page, errors } = await openPage({ height: 420, replies: { list_presets: many } });
  await page.getByRole('button', { name: /MIDI Notes/ }).click();
  const drop = page.locator('.zq-preset-drop');
  await drop.waitFor();
  await page.waitForFunction(() => {
    const menu = document.querySelector('.zq-preset-drop')?.getBoundingClientRect();
    const footer = document.querySelector('[data-footer]')?.getBoundingClientRect();
    return menu && footer && menu.bottom <= footer.top - 8 * 0.8 + 1;
  });
  await page.screenshot({ path: join(ARTIFACTS, 'page_presets_many.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('settings show the no-ports hint and send the port and the note naming', async () => {
  const { context, page, errors } = await openPage({
    replies: {
      midi_status: { connected: false, port: null, error: null },
      list_midi_ports: [],
      'plugin:os|platform': 'windows',
    },
  });
  await page.getByRole('button', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByText('v1.6.0').waitFor();
  assert.deepEqual(await dialog.getByRole('combobox', { name: 'MIDI output port' }).locator('option').allInnerTexts(), ['Automatic']);
  await dialog.getByText('Not sending MIDI').waitFor();
  const hint = (await dialog.locator('.midi-hint').innerText()).replace(/\s+/g, ' ').trim();
  assert.equal(
    hint,
    "No MIDI output port selected. Windows can't create a MIDI port on its own — install a virtual MIDI driver such as loopMIDI (free), add a port, then pick it here.",
  );
  await dialog.getByRole('button', { name: 'How to set up loopMIDI →' }).waitFor();
  await page.screenshot({ path: join(ARTIFACTS, 'page_settings_noports.png') });

  // A port appears; choosing it sends it, and the status follows the event.
  await page.evaluate(() => window.__fake.reply('list_midi_ports', ['loopMIDI Port', '<b>odd</b>']));
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Settings' }).click();
  const port = dialog.getByRole('combobox', { name: 'MIDI output port' });
  await page.waitForFunction(() => document.querySelectorAll('[aria-label="MIDI output port"] option').length === 3);
  assert.deepEqual(await port.locator('option').allInnerTexts(), ['Automatic', 'loopMIDI Port', '<b>odd</b>']);
  await port.selectOption('loopMIDI Port');
  await waitForCall(page, 'set_midi_port', { port: 'loopMIDI Port' });
  await emit(page, 'midi-status', { connected: true, port: 'loopMIDI Port', error: null });
  await dialog.getByText('Connected to loopMIDI Port').waitFor();
  assert.equal(await dialog.locator('.midi-hint').count(), 0);
  await port.selectOption('');
  await waitForCall(page, 'set_midi_port', { port: null });

  const middle = dialog.getByRole('combobox', { name: 'Middle C' });
  assert.deepEqual(await middle.locator('option').allInnerTexts(), [
    'Auto',
    'C3 — Ableton, Logic, Cubase, Bitwig, Studio One',
    'C4 — scientific pitch, REAPER',
    'C5 — FL Studio',
  ]);
  await middle.selectOption('c4');
  await waitForCall(page, 'set_note_naming', { mode: 'c4' });

  // The reset confirmation does not survive Escape; a click inside the card keeps the dialog.
  await dialog.getByRole('button', { name: 'Reset mappings' }).click();
  await dialog.getByText('Reset every control to defaults?').waitFor();
  await dialog.getByText('Note names').click();
  assert.equal(await dialog.count(), 1);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Settings' }).click();
  await dialog.getByRole('button', { name: 'Reset mappings' }).waitFor();
  await page.mouse.click(5, 400);
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('on Linux settings give the back end\'s advice alone, without the Windows driver', async () => {
  const advice = 'No MIDI output ports found. Start JACK or your DAW, then choose its port in Settings.';
  const { context, page, errors } = await openPage({
    replies: { midi_status: { connected: false, port: null, error: advice }, list_midi_ports: [] },
  });
  await page.getByRole('button', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByText('Not sending MIDI').waitFor();
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'plugin:os|platform'));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal((await dialog.locator('.midi-hint').innerText()).replace(/\s+/g, ' ').trim(), advice);
  const text = await dialog.innerText();
  for (const windowsWord of ['Windows', 'loopMIDI', 'driver']) assert.ok(!text.includes(windowsWord), `${windowsWord} in: ${text}`);
  await page.screenshot({ path: join(ARTIFACTS, 'page_settings_noports_linux.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test("what's new opens once per version", async () => {
  const { context, page, errors } = await openPage({ seen: '1.5.0' });
  const dialog = page.getByRole('dialog', { name: "What's new in Trovix" });
  await dialog.waitFor();
  assert.equal(await dialog.locator('li').count(), 7);
  assert.equal(await dialog.locator('li strong').first().innerText(), 'Pitch bend');
  await dialog.getByText('v1.6.0').waitFor();
  await page.screenshot({ path: join(ARTIFACTS, 'page_whats_new.png') });
  await dialog.getByRole('button', { name: 'Got it' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('trovix.changelogSeen')), '1.6.0');
  await page.reload();
  await page.getByRole('button', { name: 'BASE' }).waitFor();
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'plugin:app|version'));
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await dialog.count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the update chip goes from Update to percentages', async () => {
  const { context, page, errors } = await openPage({
    reducedMotion: false,
    replies: { 'plugin:updater|check': { rid: 3, version: '1.7.0' } },
  });
  const chip = page.getByRole('button', { name: 'Update to Trovix 1.7.0 and restart' });
  await chip.waitFor();
  assert.equal((await chip.innerText()).trim(), 'Update');
  assert.equal(await chip.getAttribute('data-tip'), 'Update to Trovix 1.7.0 & restart');
  assert.notEqual(await chip.evaluate((el) => getComputedStyle(el).animationName), 'none');
  await page.evaluate(() => {
    window.__fake.reply('plugin:updater|download_and_install', (args) => {
      window.__channel = args.onEvent;
      return new Promise((resolve, reject) => (window.__install = { resolve, reject }));
    });
  });
  await chip.click();
  await page.waitForFunction(() => window.__channel !== undefined);
  const send = (message) => page.evaluate((m) => window.__fake.send(window.__channel, m), message);
  await send({ event: 'Started', data: { contentLength: 2048 } });
  assert.equal((await chip.innerText()).trim(), '…');
  assert.equal(await chip.getAttribute('data-tip'), 'Installing update…');
  await send({ event: 'Progress', data: { chunkLength: 512 } });
  await chip.filter({ hasText: '25%' }).waitFor();
  await send({ event: 'Progress', data: { chunkLength: 512 } });
  await chip.filter({ hasText: '50%' }).waitFor();
  assert.equal(await chip.isDisabled(), true);
  await page.screenshot({ path: join(ARTIFACTS, 'page_update_progress.png') });
  await page.evaluate(() => window.__install.reject(new Error('network down')));
  await chip.filter({ hasText: 'Update' }).waitFor();
  assert.equal(await chip.getAttribute('data-tip'), 'Update failed — try again later.');
  assert.equal(await chip.isDisabled(), false);
  // A retry shows where the last try stopped until its own progress comes.
  await chip.click();
  await chip.filter({ hasText: '50%' }).waitFor();
  assert.equal(await chip.getAttribute('data-tip'), 'Installing update…');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the debug panel shows the raw line in its exact form', async () => {
  const { context, page, errors } = await openPage({ replies: { get_debug: true } });
  const panel = page.getByRole('region', { name: 'Debug log' });
  await panel.getByText('Press a control…').waitFor();
  await emit(page, 'pad-raw', { code: 'b3', label: 'Button 3', value: 1, pressed: true });
  await emit(page, 'pad-raw', { code: 'a1', label: 'Axis 1', value: -0.5, pressed: false });
  await page.waitForFunction(() => document.querySelectorAll('.debug .line').length === 2);
  assert.deepEqual(await panel.locator('.line').allTextContents(), ['Axis 1  △  -0.50  [a1]', 'Button 3  ▼  1.00  [b3]']);
  await panel.getByRole('button', { name: 'clear' }).click();
  await panel.getByText('Press a control…').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('the pin shows the state asked for even when the window refuses', async () => {
  const { context, page, errors } = await openPage();
  await page.getByRole('button', { name: 'Keep window on top' }).click();
  await waitForCall(page, 'plugin:window|set_always_on_top', { label: 'main', value: true });
  await page.getByRole('button', { name: 'Unpin window' }).waitFor();
  await page.evaluate(() => window.__fake.fail('plugin:window|set_always_on_top'));
  await page.getByRole('button', { name: 'Unpin window' }).click();
  await waitForCall(page, 'plugin:window|set_always_on_top', { label: 'main', value: false });
  await page.getByRole('button', { name: 'Keep window on top' }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('clean view sends no aspect ratio and fills the width', async () => {
  const { context, page, errors } = await openPage();
  await waitForCall(page, 'set_aspect_ratio', (await sent(page, 'set_aspect_ratio'))[0] ?? {});
  const before = (await sent(page, 'set_aspect_ratio')).length;
  assert.ok(before >= 1);
  await page.getByRole('button', { name: 'Clean view' }).click();
  // The rail fades once the pointer leaves it, though the clicked eye keeps the focus.
  await page.mouse.move(600, 300);
  await page.waitForFunction(() => getComputedStyle(document.querySelector('nav.status')).opacity === '0');
  await page.setViewportSize({ width: 1000, height: 538 });
  await page.getByRole('button', { name: 'Exit clean view' }).waitFor();
  await page.waitForFunction(() => {
    const frame = document.querySelector('.frame')?.getBoundingClientRect();
    return frame && Math.abs(frame.width - window.innerWidth) < 2;
  });
  assert.equal((await sent(page, 'set_aspect_ratio')).length, before);
  await page.screenshot({ path: join(ARTIFACTS, 'page_clean_view.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

/**
 * Where the engine notice with `text` lies in the window: its box, the status rail's right edge,
 * where the free space ends (the open dock, else the window's edge), whether the notice is what
 * shows at its left end and whether its text fits.
 */
async function noticePlace(page, text) {
  return page.evaluate((text) => {
    const notice = [...document.querySelectorAll('[role="status"]')].find((el) => el.textContent.includes(text));
    const box = notice.getBoundingClientRect();
    const shown = document.elementFromPoint(box.left + 2, box.top + box.height / 2);
    return {
      left: box.left,
      right: box.right,
      rail: document.querySelector('nav[aria-label="Window"]').getBoundingClientRect().right,
      end: document.querySelector('[data-dock]')?.getBoundingClientRect().left ?? window.innerWidth,
      onTop: notice.contains(shown),
      whole: notice.scrollWidth <= notice.clientWidth,
    };
  }, text);
}

function assertNoticeClear(place, what) {
  const at = `${what}: ${JSON.stringify(place)}`;
  assert.ok(place.left > place.rail, `the notice starts right of the status rail (${at})`);
  assert.ok(place.right <= place.end, `the notice ends before the dock or the window's edge (${at})`);
  assert.ok(place.onTop && place.whole, `nothing covers or clips the notice (${at})`);
}

test('the page at 820, 560 and 420 px in both themes', async () => {
  for (const theme of ['dark', 'light'])
    for (const width of [820, 560, 420]) {
      const { context, page, errors } = await openPage({ theme, width, height: Math.round(width * 0.66) });
      await emit(page, 'pad-connection', { connected: true, name: 'Wireless Controller', profile: 'sony', device_key: 'k' });
      await emit(page, 'pad-input', { control: 'cross', value: 1, pressed: true });
      await emit(page, 'engine-notice', { level: 'warn', message: 'MIDI output unavailable, input-only: no port' });
      await page.locator('footer [data-control="cross"]').waitFor();
      const gyro = page.getByRole('button', { name: 'Motion / gyro mapping' });
      assert.equal(await gyro.isVisible(), width > 420, `GYRO at ${width}`);
      assert.equal(await page.locator('footer .tag').isVisible(), width > 560, `channel tag at ${width}`);
      await page.evaluate(() => document.fonts.ready);
      // The frame keeps room for the notice between the header's parts (kept at their size on
      // screen) and the drawing.
      await page.waitForFunction(() => {
        const notice = [...document.querySelectorAll('[role="status"]')].find((el) => el.textContent.includes('MIDI output'));
        const box = notice?.getBoundingClientRect();
        const header = Math.max(...[...document.querySelectorAll('main header > *')].map((el) => el.getBoundingClientRect().bottom));
        const drawing = document.querySelector('[aria-label="Controller"]').getBoundingClientRect();
        return box && box.top >= header && box.bottom <= drawing.top;
      });
      assertNoticeClear(await noticePlace(page, 'MIDI output unavailable'), `${width} px, ${theme}`);
      await page.screenshot({ path: join(ARTIFACTS, `page_${width}_${theme}.png`) });
      assert.deepEqual(errors, []);
      await context.close();
    }
});

test('names from outside show as typed and run nothing', async () => {
  const markup = '<img src=x onerror=alert(1)>';
  const { context, page, errors } = await openPage({
    replies: {
      list_presets: [{ name: markup, builtin: false }],
      current_preset: markup,
      list_midi_ports: [markup],
      get_mapping: { ...MAPPING, layers: [MAPPING.layers[0], { ...MAPPING.layers[1], name: markup }] },
    },
  });
  await emit(page, 'pad-connection', { connected: true, name: markup, profile: 'sony', device_key: 'k' });
  await page.getByRole('img', { name: `${markup} connected` }).waitFor();
  assert.equal((await page.locator('.zq-preset-trigger').innerText()).trim(), markup);
  await page.locator('.zq-preset-trigger').click();
  await page.locator('.zq-preset-drop [role="menuitem"]').first().filter({ hasText: markup }).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.locator('[aria-label="MIDI output port"] option', { hasText: markup }).waitFor({ state: 'attached' });
  assert.equal(await page.locator('img').count(), 0);
  assert.equal(await page.evaluate(() => window.alerted ?? false), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the engine notice stays, the note toast dismisses, GYRO swaps the editors', async () => {
  const { context, page, errors } = await openPage({ reducedMotion: false });
  await emit(page, 'engine-notice', { level: 'warn', message: 'MIDI output lost — reconnecting' });
  await emit(page, 'note-naming', { mode: 'auto', detected_daw: 'REAPER', middle_c: 'c4' });
  const notice = page.getByRole('status').filter({ hasText: 'MIDI output lost — reconnecting' });
  await notice.waitFor();
  assert.equal(await notice.evaluate((el) => getComputedStyle(el).color), 'rgb(240, 198, 116)');
  const toast = page.getByRole('button', { name: /REAPER detected — note names now match it \(middle C = C4\)/ });
  await toast.waitFor();
  await page.screenshot({ path: join(ARTIFACTS, 'page_notice_toast.png') });
  await toast.click();
  await toast.waitFor({ state: 'detached' });

  // An editor is open: GYRO swaps it for the motion editor, and again closes that.
  await emit(page, 'pad-input', { control: 'cross', value: 1, pressed: true });
  await page.locator('footer [data-control="cross"]').click();
  await page.locator('[data-dock] [data-control="cross"]').waitFor();
  assert.equal(await page.locator('.middle').evaluate((el) => getComputedStyle(el).pointerEvents), 'none');
  await page.waitForFunction(() => document.querySelector('[data-dock]')?.getBoundingClientRect().right <= window.innerWidth + 1);
  await page.screenshot({ path: join(ARTIFACTS, 'page_dock_open.png') });
  // The dock lies over the header's right end: the button is reached by keyboard.
  const gyro = page.getByRole('button', { name: 'Motion / gyro mapping' });
  await gyro.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('[data-dock] [data-control]') && document.querySelector('[data-dock] [data-variant="panel"]'));
  assert.equal(await gyro.getAttribute('aria-pressed'), 'true');
  await emit(page, 'pad-input', { control: 'gyro_x', value: -0.42, pressed: false });
  await emit(page, 'pad-input', { control: 'accel_z', value: 0.8, pressed: false });
  await page.locator('[data-axis="gyro_y"] .chip').click();
  await page.locator('[data-axis="gyro_y"] .chip').filter({ hasText: 'CC 17' }).waitFor();
  await page.waitForTimeout(400); // the dock's slide settles (screenshot only)
  await page.screenshot({ path: join(ARTIFACTS, 'page_motion_editor.png') });
  await gyro.focus();
  await page.keyboard.press('Enter');
  await page.locator('[data-dock]').waitFor({ state: 'detached' });
  await notice.waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

const zone = (page, id) => page.locator(`[aria-label="Controller"] [data-zone="${id}"]`);

test('the drawing in both layouts and themes with a control selected', async () => {
  for (const theme of ['dark', 'light'])
    for (const [family, control, pressed, editing] of [
      ['sony', 'touchpad_touch', 'cross', 'touchpad_x'],
      ['xbox', 'triangle', 'dpad_up', 'triangle'],
    ]) {
      const { context, page, errors } = await openPage({ theme, family, width: 1100, height: 720 });
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(ARTIFACTS, `pad_${family}_${theme}.png`) });
      await emit(page, 'pad-input', { control: pressed, value: 1, pressed: true });
      await emit(page, 'pad-input', { control: 'left_stick_x', value: 0.8, pressed: false });
      await emit(page, 'pad-input', { control: 'touchpad_x', value: 0.3, pressed: false });
      await zone(page, control).click();
      await page.locator(`[data-dock] [data-control="${editing}"]`).waitFor();
      await page.waitForTimeout(700); // the zoom and the dock's slide settle (screenshot only)
      await page.screenshot({ path: join(ARTIFACTS, `pad_${family}_${theme}_selected.png`) });
      assert.deepEqual(errors, []);
      await context.close();
    }
});

test('a zone selected by click or by keyboard opens its editor; a background click deselects', async () => {
  const { context, page, errors } = await openPage();
  await zone(page, 'square').click();
  await page.locator('[data-dock] [role="dialog"][aria-label="SQUARE editor"]').waitFor();
  assert.match(await zone(page, 'square').getAttribute('class'), /\bselected\b/);
  // The touchpad zone stands for its last axis; a stick knob for its click.
  await zone(page, 'touchpad_touch').click();
  await page.locator('[data-dock] [data-control="touchpad_x"]').waitFor();
  await page.locator('[aria-label="Controller"] [data-knob="r3"]').click();
  await page.locator('[data-dock] [data-control="r3"]').waitFor();
  // Somewhere on the drawing's bare background, wherever the zoom left the zones.
  const bare = await page.evaluate(() => {
    const r = document.querySelector('[aria-label="Controller"]').getBoundingClientRect();
    for (let y = r.top + 5; y < r.bottom; y += 7)
      for (let x = r.left + 5; x < r.right; x += 7)
        if (document.elementFromPoint(x, y)?.classList.contains('background')) return { x, y };
    return null;
  });
  await page.mouse.click(bare.x, bare.y);
  await page.locator('[data-dock]').waitFor({ state: 'detached' });

  await zone(page, 'triangle').focus();
  await page.keyboard.press('Enter');
  await page.locator('[data-dock] [data-control="triangle"]').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('[data-dock]').waitFor({ state: 'detached' });
  await zone(page, 'dpad_left').focus();
  await page.keyboard.press(' ');
  await page.locator('[data-dock] [data-control="dpad_left"]').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('one change sends one whole binding; a refused one shows the notice and the held mapping', async () => {
  const { context, page, errors } = await openPage();
  await zone(page, 'cross').click();
  const editor = page.locator('[data-dock] [data-control="cross"]');
  await editor.waitFor();
  const before = (await sent(page, 'update_binding')).length;
  await editor.getByRole('group', { name: 'Behavior' }).getByRole('button', { name: 'Toggle' }).click();
  const whole = {
    binding: { ...MAPPING.bindings[0], behavior: 'toggle' },
  };
  await waitForCall(page, 'update_binding', whole);
  assert.equal((await sent(page, 'update_binding')).length, before + 1);
  await editor.getByRole('group', { name: 'Behavior' }).getByRole('button', { name: 'Toggle', pressed: true }).waitFor();

  await page.evaluate(() => window.__fake.fail('update_binding', 'mapping.json is read-only'));
  await editor.getByRole('group', { name: 'Behavior' }).getByRole('button', { name: 'Hold' }).click();
  await page.getByRole('status').filter({ hasText: 'The change was not saved: mapping.json is read-only' }).waitFor();
  // The editor shows what the back end holds again.
  await editor.getByRole('group', { name: 'Behavior' }).getByRole('button', { name: 'Toggle', pressed: true }).waitFor();
  await page.screenshot({ path: join(ARTIFACTS, 'page_refused_edit.png') });
  // The drawing is zoomed onto the control beside the open dock: the notice stays whole above it.
  assertNoticeClear(await noticePlace(page, 'The change was not saved'), 'zoomed, dock open');
  assert.deepEqual(errors, []);
  await context.close();
});

test('pad input moves the knobs, lights the zones and shows the fingers', async () => {
  const { context, page, errors } = await openPage();
  // A moving knob changes nothing inside the drawing's SVG, which WebKitGTK repaints whole for any change.
  await page.evaluate(() => {
    const changes = (window.__drawingChanges = []);
    new MutationObserver((records) => changes.push(...records.map((r) => `${r.type} ${r.attributeName} ${r.target.getAttribute?.('class')}`))).observe(
      document.querySelector('[aria-label="Controller"] svg.drawing'),
      { subtree: true, attributes: true, childList: true, characterData: true },
    );
  });
  await emit(page, 'pad-input', { control: 'left_stick_x', value: 1, pressed: false });
  await emit(page, 'pad-input', { control: 'left_stick_y', value: -1, pressed: false });
  const knob = page.locator('[aria-label="Controller"] [data-knob="l3"]');
  await page.evaluate(GEOMETRY);
  await page.waitForFunction(() => {
    const { dx, dy } = globalThis.trovixGeometry.knobs().figures.l3;
    return Math.abs(dx - 24) < 0.2 && Math.abs(dy + 24) < 0.2;
  });
  assert.deepEqual(await page.evaluate(() => window.__drawingChanges), []);
  await emit(page, 'pad-input', { control: 'cross', value: 1, pressed: true });
  await page.waitForFunction(() => /\bactive\b/.test(document.querySelector('[data-zone="cross"]')?.getAttribute('class')));
  assert.match(await zone(page, 'cross').getAttribute('class'), /\bactive\b/);
  assert.doesNotMatch(await knob.getAttribute('class'), /\bactive\b/);
  await emit(page, 'pad-input', { control: 'l3', value: 1, pressed: true });
  await page.waitForFunction(() => /\bactive\b/.test(document.querySelector('[data-knob="l3"]')?.getAttribute('class')));

  // A finger: drawn where it touches, never as a lit zone, gone shortly after the lift.
  await emit(page, 'pad-input', { control: 'touchpad_x', value: 1, pressed: false });
  await emit(page, 'pad-input', { control: 'touchpad_y', value: -1, pressed: false });
  await emit(page, 'pad-input', { control: 'touchpad_touch', value: 1, pressed: true });
  const finger = page.locator('[data-finger="1"]');
  await finger.waitFor();
  assert.deepEqual([Number(await finger.getAttribute('cx')), Number(await finger.getAttribute('cy'))], [527.239, 51.8003]);
  assert.doesNotMatch(await zone(page, 'touchpad_touch').getAttribute('class'), /\bactive\b/);
  await emit(page, 'pad-input', { control: 'touchpad_touch', value: 0, pressed: false });
  await finger.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the drawing marks modifiers, toggles and the engaged layer', async () => {
  const toggling = { ...MAPPING, bindings: [{ ...MAPPING.bindings[0], behavior: 'toggle' }] };
  const { context, page, errors } = await openPage({ replies: { get_mapping: toggling } });
  await page.waitForFunction(() => /\bmodifier\b/.test(document.querySelector('[data-zone="l1"]')?.getAttribute('class')));
  assert.equal(await page.locator('[data-lightbar]').count(), 0);
  await emit(page, 'toggle-state', { control: 'cross', layer: 'base', on: true });
  await page.waitForFunction(() => /\btoggled\b/.test(document.querySelector('[data-zone="cross"]')?.getAttribute('class')));
  assert.equal(await zone(page, 'l1').evaluate((el) => getComputedStyle(el).stroke), 'rgb(240, 80, 80)');

  await emit(page, 'active-layer', { layer: 'layer_l1' });
  await page.waitForFunction(() => /\blive\b/.test(document.querySelector('[data-zone="l1"]')?.getAttribute('class')));
  const bar = page.locator('[data-lightbar]');
  await bar.waitFor();
  assert.equal(await bar.evaluate((el) => getComputedStyle(el).fill), 'rgb(240, 80, 80)');
  // The toggle was on the base layer; the layer now edited has none.
  await page.waitForFunction(() => !/\btoggled\b/.test(document.querySelector('[data-zone="cross"]')?.getAttribute('class')));
  // A knob, over the drawing in a box of its own, takes the layer's colour once it shows it:
  // here under the pointer.
  await page.locator('[data-knob="l3"]').hover();
  await page.waitForFunction(
    () => getComputedStyle(document.querySelector('[data-knob="l3"] .mark')).stroke === 'rgb(240, 80, 80)'
  );
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(ARTIFACTS, 'pad_sony_engaged.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a layer change colours only what shows it: a mark, the pointer, the focus', async () => {
  const { context, page, errors } = await openPage();
  await page.waitForFunction(() => /\bmodifier\b/.test(document.querySelector('[data-zone="l1"]')?.getAttribute('class')));
  // Every other zone and knob keeps its style: restyling the whole drawing at each layer change
  // is what the program's web process never gave back.
  const styles = () =>
    page.evaluate(() => [...document.querySelectorAll('[data-zone], [data-knob]')].map((el) => `${el.dataset.zone ?? el.dataset.knob} ${el.getAttribute('style')}`));
  const before = await styles();
  await emit(page, 'active-layer', { layer: 'layer_l1' });
  await page.waitForFunction(() => /\blive\b/.test(document.querySelector('[data-zone="l1"]')?.getAttribute('class')));
  assert.deepEqual((await styles()).filter((s) => !s.startsWith('l1 ')), before.filter((s) => !s.startsWith('l1 ')));

  const layerColour = 'rgb(240, 80, 80)';
  const colourOf = (id) => zone(page, id).evaluate((el) => getComputedStyle(el).stroke);
  await emit(page, 'pad-input', { control: 'cross', value: 1, pressed: true });
  await page.waitForFunction(() => /\bactive\b/.test(document.querySelector('[data-zone="cross"]')?.getAttribute('class')));
  assert.equal(await colourOf('cross'), layerColour);
  await zone(page, 'square').hover();
  await page.waitForFunction(() => /--accent-layer/.test(document.querySelector('[data-zone="square"]')?.getAttribute('style')));
  assert.equal(await colourOf('square'), layerColour);
  await zone(page, 'triangle').focus();
  await page.waitForFunction(() => /--accent-layer/.test(document.querySelector('[data-zone="triangle"]')?.getAttribute('style')));
  assert.equal(await colourOf('triangle'), layerColour);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the Xbox layout shows no touchpad, finger or light bar', async () => {
  const { context, page, errors } = await openPage({ family: 'xbox' });
  await page.locator('[aria-label="Controller"][data-layout="xbox"]').waitFor();
  await emit(page, 'active-layer', { layer: 'layer_l1' });
  await emit(page, 'pad-input', { control: 'touchpad_touch', value: 1, pressed: true });
  await page.waitForFunction(() => /\blive\b/.test(document.querySelector('[data-zone="l1"]')?.getAttribute('class')));
  for (const part of ['[data-lightbar]', '.touchpad', '[data-finger]', '[data-zone="touchpad_touch"]'])
    assert.equal(await page.locator(part).count(), 0, part);
  assert.equal(await zone(page, 'cross').getAttribute('aria-label'), 'A');
  assert.deepEqual(errors, []);
  await context.close();
});

/** Runs one of the shared geometry checks in the page; fails listing its problems. */
async function geometry(page, check, args, what = check) {
  await page.evaluate(GEOMETRY);
  const result = await page.evaluate(([c, a]) => globalThis.trovixGeometry[c](a), [check, args]);
  assert.deepEqual(result.problems, [], `${what}: ${JSON.stringify(result.figures)}`);
  return result.figures;
}

/** Waits until nothing on the page moves any more (zoom, knobs, dock). */
const settled = (page) =>
  page.waitForFunction(
    () =>
      new Promise((resolve) => {
        const shape = () => JSON.stringify([...document.querySelectorAll('[data-zone], [data-knob], [data-dock]')].map((e) => e.getBoundingClientRect()));
        const before = shape();
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(shape() === before)));
      }),
    null,
    { timeout: 20_000, polling: 100 },
  );

const DRAWINGS = {
  sony: { travel: 24, freeVbRef: 668, focus: [['cross', 1.7], ['touchpad_touch', 1.15]] },
  xbox: { travel: 14, freeVbRef: 448, focus: [['cross', 1.7], ['l1', 1.7], ['r2', 1.7]] },
};

test('geometry of both drawings: every zone where it is drawn, knob travel, focus centre and zoom', async () => {
  for (const [family, drawing] of Object.entries(DRAWINGS)) {
    const { context, page, errors } = await openPage({ family, width: 820, height: 560 });
    await page.locator(`[aria-label="Controller"][data-layout="${family}"]`).waitFor();
    await geometry(page, 'hitAreas', {}, `${family} zones`);
    for (const [control, value] of [['left_stick_x', 1], ['left_stick_y', -1], ['right_stick_x', 1], ['right_stick_y', -1]])
      await emit(page, 'pad-input', { control, value, pressed: false });
    await settled(page);
    // The knobs lie over the drawing in their own boxes: each in its well, wide or narrow, and
    // zoomed onto a stick with the drawing.
    const pushed = async (what) => {
      const knobs = await geometry(page, 'knobs', {}, what);
      for (const id of ['l3', 'r3'])
        assert.ok(Math.abs(knobs[id].dx - drawing.travel) < 0.2 && Math.abs(knobs[id].dy + drawing.travel) < 0.2, `${what} ${id}: ${JSON.stringify(knobs)}`);
    };
    await pushed(`${family} knobs`);
    await page.locator('[aria-label="Controller"] [data-knob="r3"]').click();
    await page.locator('[data-dock] [data-control="r3"]').waitFor();
    await settled(page);
    await pushed(`${family} knobs zoomed onto r3`);
    await page.screenshot({ path: join(ARTIFACTS, `geometry_${family}_knobs_zoomed.png`) });
    await page.setViewportSize({ width: 420, height: 280 });
    await settled(page);
    await pushed(`${family} knobs zoomed onto r3 at 420 x 280`);
    await page.keyboard.press('Escape');
    await page.locator('[data-dock]').waitFor({ state: 'detached' });
    await settled(page);
    await pushed(`${family} knobs at 420 x 280`);
    await page.screenshot({ path: join(ARTIFACTS, `geometry_${family}_knobs_420.png`) });
    await page.setViewportSize({ width: 820, height: 560 });
    await settled(page);
    for (const [control, base] of drawing.focus) {
      await zone(page, control).dispatchEvent('click');
      await page.locator('[data-dock]').waitFor();
      await settled(page);
      await geometry(page, 'focus', { zone: control, base, freeVbRef: drawing.freeVbRef }, `${family} ${control} focus`);
    }
    await page.screenshot({ path: join(ARTIFACTS, `geometry_${family}_focus.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// What the program says at every start without a port, in full.
const NO_PORT =
  'MIDI output unavailable, input-only: No loopback MIDI port found to use automatically. Choose a port, or install loopMIDI (free) and create one.';

test('geometry: nothing hidden under anything, from 820 px wide to 210 px high', async () => {
  for (const theme of ['dark', 'light'])
    for (const [width, height] of [[820, 560], [560, 370], [420, 280], [820, 210]]) {
      const at = `${width} x ${height} ${theme}`;
      const { context, page, errors } = await openPage({
        theme,
        width,
        height,
        replies: { get_mapping: { ...MAPPING, global_controls: ['ps'] } },
      });
      await emit(page, 'engine-notice', { level: 'warn', message: NO_PORT });
      await emit(page, 'note-naming', { mode: 'auto', detected_daw: 'REAPER', middle_c: 'c4' });
      await emit(page, 'pad-connection', { connected: true, name: 'Wireless Controller', profile: 'sony', device_key: 'k' });
      await emit(page, 'active-layer', { layer: 'layer_l1' });
      await emit(page, 'pad-input', { control: 'ps', value: 1, pressed: true });
      await page.locator('.toast').waitFor();
      await page.locator('footer .badge').waitFor();
      await page.evaluate(() => document.fonts.ready);
      await settled(page);
      await page.screenshot({ path: join(ARTIFACTS, `geometry_${width}x${height}_${theme}.png`) });
      const parts = [
        ['.banners > *', 'nav.status'],
        ['.banners > *', 'footer'],
        ['.zq-preset-trigger', '[data-gyro]'],
      ];
      await geometry(page, 'apart', parts, `${at}: apart`);
      await geometry(page, 'onTop', ['.zq-preset-trigger', '.toast', '.banners [role="status"]'], `${at}: on top`);
      await geometry(page, 'tooltips', 'body', `${at}: tooltips`);
      await geometry(page, 'drawingRoom', { least: 0.5 }, `${at}: the drawing beside the banners`);

      // The open preset menu lies over the notice and the toast.
      await page.locator('.zq-preset-trigger').click();
      await page.locator('.zq-preset-drop').waitFor();
      await settled(page);
      await page.screenshot({ path: join(ARTIFACTS, `geometry_${width}x${height}_${theme}_menu.png`) });
      await geometry(page, 'onTop', ['.zq-preset-drop .row:first-child [role="menuitem"]', '.zq-preset-drop .row:first-child .zq-gear'], `${at}: menu`);
      await page.keyboard.press('Escape');
      await page.locator('.zq-preset-drop').waitFor({ state: 'detached' });

      // With a control selected the drawing zooms under the banners; the dock keeps them clear.
      await zone(page, 'cross').dispatchEvent('click');
      await page.locator('[data-dock] [data-control="cross"]').waitFor();
      await settled(page);
      await page.screenshot({ path: join(ARTIFACTS, `geometry_${width}x${height}_${theme}_selected.png`) });
      await geometry(page, 'apart', [['.banners > *', '[data-dock] [role="dialog"]']], `${at}: banners and editor`);
      await geometry(page, 'onTop', ['.toast', '.banners [role="status"]'], `${at}: banners over the drawing`);
      await geometry(page, 'focus', { zone: 'cross', base: 1.7, freeVbRef: 668 }, `${at}: focus below the banners`);
      await geometry(page, 'clearOfBanners', { zone: 'cross' }, `${at}: nothing of the work under the banners`);
      // Beside the editor the notice is one line; opened, it still leaves the work clear.
      const fold = page.locator('.banners .fold');
      await fold.click();
      await page.waitForFunction(() => document.querySelector('.banners .fold')?.getAttribute('aria-expanded') === 'true');
      await settled(page);
      await page.screenshot({ path: join(ARTIFACTS, `geometry_${width}x${height}_${theme}_notice_open.png`) });
      await geometry(page, 'focus', { zone: 'cross', base: 1.7, freeVbRef: 668 }, `${at}, notice open: focus`);
      await geometry(page, 'clearOfBanners', { zone: 'cross' }, `${at}, notice open: the work`);
      await fold.click();
      await page.locator('[data-dock] [data-control="cross"]').waitFor();

      // The motion editor: clear of the banners, and GYRO, beside the dock, closes it again.
      await page.locator('[data-gyro]').dispatchEvent('click');
      await page.locator('[data-dock] [data-variant="panel"]').waitFor();
      await settled(page);
      await page.screenshot({ path: join(ARTIFACTS, `geometry_${width}x${height}_${theme}_motion.png`) });
      await geometry(page, 'clearOfBanners', {}, `${at}: the motion editor`);
      await geometry(page, 'apart', [['.zq-preset-trigger', '[data-dock]']], `${at}: the preset menu and the motion editor`);
      if (width > 420) {
        await geometry(page, 'onTop', ['[data-gyro]'], `${at}: GYRO beside the motion editor`);
        await page.locator('[data-gyro]').click();
        await page.locator('[data-dock]').waitFor({ state: 'detached' });
      }
      assert.deepEqual(errors, []);
      await context.close();
    }
});

test('geometry: the debug panel leaves the editor whole', async () => {
  const { context, page, errors } = await openPage({ width: 820, height: 560, replies: { get_debug: true } });
  await page.locator('[aria-label="Debug log"]').waitFor();
  // A log long enough to grow the panel to its full height.
  for (let i = 0; i < 30; i++) await emit(page, 'pad-raw', { code: `b${i}`, label: 'BUTTON', value: 1, pressed: true });
  await page.waitForFunction(() => document.querySelectorAll('[aria-label="Debug log"] .line').length === 30);
  for (const open of ['[data-zone="cross"]', '[data-gyro]']) {
    await page.locator(open).dispatchEvent('click');
    await page.locator('[data-dock] [role="dialog"]').waitFor();
    await settled(page);
    await geometry(page, 'clearOfBanners', {}, `${open}: the editor beside the debug panel`);
  }
  await page.screenshot({ path: join(ARTIFACTS, 'geometry_debug_panel.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('geometry of every editor: no sideways scrolling, tooltips inside the window', async () => {
  for (const [width, height] of [[820, 560], [420, 280]])
    for (const [family, controls] of [
      ['sony', ['cross', 'touchpad_touch', 'l1', 'l2', 'dpad_up', 'share', 'ps', 'l3']],
      ['xbox', ['r2', 'r3']],
    ]) {
      const { context, page, errors } = await openPage({ family, width, height });
      for (const control of [...controls, 'gyro']) {
        if (control === 'gyro') await page.locator('[data-gyro]').dispatchEvent('click');
        else await page.locator(`[aria-label="Controller"] [data-zone="${control}"], [aria-label="Controller"] [data-knob="${control}"]`).dispatchEvent('click');
        await page.locator('[data-dock] [role="dialog"]').waitFor();
        await settled(page);
        const at = `${family} ${control} editor at ${width} px`;
        await geometry(page, 'noSideways', undefined, at);
        await geometry(page, 'tooltips', '[data-dock]', `${at}: tooltips`);
        await page.screenshot({ path: join(ARTIFACTS, `editor_${family}_${control}_${width}.png`) });
        if (control === 'touchpad_touch') {
          // The second finger's chips and their tooltips.
          await page.locator('[data-dock] .chip').last().click();
          await settled(page);
          await geometry(page, 'noSideways', undefined, `${at}, second finger`);
          await geometry(page, 'tooltips', '[data-dock]', `${at}, second finger: tooltips`);
        }
        if (control === 'gyro') break;
      }
      assert.deepEqual(errors, []);
      await context.close();
    }
});
