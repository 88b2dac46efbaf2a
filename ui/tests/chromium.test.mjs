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
  get_note_naming: { mode: 'auto', detected_daw: null, middle_c: 'c3' },
  get_debug: false,
  'plugin:updater|check': null,
  'plugin:app|version': '1.6.0',
};

const fakeScript = buildSync({
  entryPoints: [fileURLToPath(new URL('../src/lib/bridge/fake.ts', import.meta.url))],
  bundle: true,
  format: 'iife',
  globalName: 'TrovixFake',
  write: false,
}).outputFiles[0].text;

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
async function openPage({ theme } = {}) {
  const context = await browser.newContext({ viewport: { width: 820, height: 538 } });
  const page = await context.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  const failed = [];
  page.on('requestfailed', (request) => failed.push(request.url()));
  page.on('response', (response) => {
    if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
  });
  await page.addInitScript(
    ({ fake, replies, theme }) => {
      // eslint-disable-next-line no-new-func
      new Function(fake)();
      window.__TROVIX__ = window.__fake = new window.TrovixFake.FakeBridge(replies);
      if (theme) localStorage.setItem('trovix.theme', theme);
    },
    { fake: `${fakeScript}; window.TrovixFake = TrovixFake;`, replies: REPLIES, theme },
  );
  await page.goto(`${origin}/`);
  await page.getByTestId('mapping').filter({ hasText: '2 layers, 1 bindings' }).waitFor();
  return { context, page, errors, failed };
}

test('loads with no console error and follows the pad through the stores', async () => {
  const { context, page, errors, failed } = await openPage();
  await page.evaluate(() => {
    window.__fake.emit('pad-connection', { connected: true, name: 'Xbox Series X Controller', profile: 'xbox', device_key: 'k' });
    window.__fake.emit('pad-input', { control: 'share', value: 1, pressed: true });
  });
  await page.getByTestId('pad').filter({ hasText: 'Xbox Series X Controller (xbox)' }).waitFor();
  await page.getByTestId('last').filter({ hasText: 'View' }).waitFor();
  assert.equal(await page.getByTestId('midi').textContent(), 'Trovix Test Port');
  const commands = await page.evaluate(() => window.__fake.commands);
  for (const cmd of ['get_mapping', 'pad_status', 'midi_status', 'get_note_naming', 'get_debug', 'plugin:updater|check'])
    assert.ok(commands.includes(cmd), `${cmd} in ${commands}`);
  await page.screenshot({ path: join(ARTIFACTS, 'page_dark.png') });
  assert.deepEqual(errors, []);
  assert.deepEqual(failed, []);
  await context.close();
});

test('the light theme from storage gives the light tokens, and the button switches back', async () => {
  const { context, page, errors } = await openPage({ theme: 'light' });
  const bg = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim());
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  assert.equal(await bg(), '#eceef1');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(236, 238, 241)');
  await page.screenshot({ path: join(ARTIFACTS, 'page_light.png') });
  await page.getByRole('button', { name: 'Dark theme' }).click();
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
  const button = page.getByRole('button', { name: 'Light theme' });
  const tip = () =>
    button.evaluate((el) => {
      const style = getComputedStyle(el, '::after');
      return { text: style.content, opacity: style.opacity, visibility: style.visibility };
    });
  const shown = { text: '"Switch between the dark and the light look"', opacity: '1', visibility: 'visible' };
  assert.equal((await tip()).opacity, '0');

  await button.hover();
  await page.waitForFunction(
    (el) => getComputedStyle(el, '::after').opacity === '1',
    await button.elementHandle(),
    { timeout: 10_000 },
  );
  assert.deepEqual(await tip(), shown);
  await page.screenshot({ path: join(ARTIFACTS, 'page_tooltip.png') });

  await page.mouse.move(5, 500);
  await page.waitForFunction((el) => getComputedStyle(el, '::after').opacity === '0', await button.elementHandle());
  await page.keyboard.press('Tab');
  assert.equal(await button.evaluate((el) => el === document.activeElement), true);
  await page.waitForFunction(
    (el) => getComputedStyle(el, '::after').opacity === '1',
    await button.elementHandle(),
    { timeout: 10_000 },
  );
  assert.deepEqual(await tip(), shown);
  await context.close();
});
