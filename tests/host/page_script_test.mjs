// The web-message bridge's page script, run as a page would run it: answers travel as messages
// addressed by call number, and a reloaded page counts from 1 again, so only answers carrying this
// document's own tag may resolve its calls.
//   PRINT_PAGE_SCRIPT=<print_page_script> node --test page_script_test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { webcrypto } from 'node:crypto';
import { test } from 'node:test';
import vm from 'node:vm';

const ORIGIN = 'https://trovix.localhost';

// One document: a window with the page script run in it, and the host's end of its messages.
function openDocument(script) {
  const listeners = [];
  const posted = [];
  const window = {
    location: { origin: ORIGIN },
    crypto: webcrypto,
    console,
    chrome: {
      webview: {
        addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
        postMessage: (text) => posted.push(JSON.parse(text)),
      },
    },
  };
  window.window = window;
  window.top = window;
  vm.runInNewContext(script, window);
  return {
    api: window.__TROVIX__,
    posted,
    answer: (data) => listeners.forEach((listener) => listener({ data })),
  };
}

// Whether `promise` has settled once every message handed over so far has been handled.
async function settled(promise) {
  const pending = Symbol('pending');
  const result = await Promise.race([promise.then((v) => ({ v }), (e) => ({ e })), new Promise((r) => setImmediate(() => r(pending)))]);
  return result === pending ? null : result;
}

test('an answer is taken only with the calling document tag', async () => {
  const script = execFileSync(process.env.PRINT_PAGE_SCRIPT, [ORIGIN], { encoding: 'utf8' });
  const old = openDocument(script);
  old.api.invoke('plugin:updater|check');
  const page = openDocument(script);  // the page is reloaded while the old call is answered
  const call = page.api.invoke('plugin:app|version');
  const [mine] = page.posted;
  const [theirs] = old.posted;
  assert.equal(mine.id, 1);
  assert.equal(theirs.id, 1, 'both documents count from 1');
  assert.equal(typeof mine.doc, 'string');
  assert.notEqual(mine.doc, theirs.doc, 'each document has its own tag');

  page.answer({ id: 1, doc: theirs.doc, ok: true, value: 'an update for the old page' });
  page.answer({ id: 1, ok: true, value: 'untagged' });
  assert.equal(await settled(call), null, 'answers for another document, or none, are dropped');

  page.answer({ id: 1, doc: mine.doc, ok: false, error: 'refused' });
  assert.deepEqual(await settled(call), { e: 'refused' });
  page.answer({ id: 1, doc: mine.doc, ok: true, value: 'twice' });  // answered once only
});
