// Drives the real bridge from the page and reports what it saw through the "report" command.
const { invoke, listen } = window.__TROVIX__;
const settle = (promise) =>
  promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));

function collector() {
  const items = [];
  let waiters = [];
  return {
    items,
    push: (event) => {
      items.push(event);
      waiters = waiters.filter((ready) => !ready());
    },
    until: (count) =>
      new Promise((resolve) => {
        const ready = () => items.length >= count && (resolve(), true);
        if (!ready()) waiters.push(ready);
      }),
  };
}

const report = { startup: window.__startup ?? null };
report.dropped = 'pending';
invoke('never_answer').then(() => (report.dropped = 'resolved'), () => (report.dropped = 'rejected'));
report.mapping = await settle(invoke('get_mapping'));
report.version = await settle(invoke('plugin:app|version'));
report.unknownPlugin = await settle(invoke('plugin:fs|read_text_file', { path: '/etc/hostname' }));
report.unknownCommand = await settle(invoke('no_such_command'));
report.refusedUrl = await settle(invoke('plugin:opener|open_url', { url: 'https://user@maker.example/' }));
report.pin = await settle(invoke('plugin:window|set_always_on_top', { label: 'main', value: true }));

const injected = document.createElement('script');
injected.textContent = 'window.__injected = true;';
document.head.append(injected);
report.injectedScriptRan = window.__injected === true;
try {
  report.evalRan = eval('true');
} catch {
  report.evalRan = false;
}
report.fallback = await fetch('/some/client/route').then(
  (response) => response.text().then((text) => text.includes('probe page')),
  (error) => String(error),
);
report.styled = getComputedStyle(document.body).marginTop === '7px';
report.size = [window.innerWidth, window.innerHeight];
localStorage.setItem('probe', 'kept');
report.storage = localStorage.getItem('probe');

report.frame = await new Promise((resolve) => {
  window.addEventListener('message', (event) => resolve(event.data), { once: true });
  const frame = document.createElement('iframe');
  frame.src = '/frame.html';
  document.body.append(frame);
});

const first = collector();
const second = collector();
const stopFirst = await listen('probe-event', first.push);
await listen('probe-event', second.push);
const text = 'é\u2028"</script>';
await invoke('emit_from_thread', { payload: { n: 1, text } });
await Promise.all([first.until(1), second.until(1)]);
await stopFirst();
await invoke('emit_from_thread', { payload: { n: 2, text } });
await second.until(2);
report.events = { first: first.items, second: second.items, text };

if ((await invoke('report', report)) === 'restart') await invoke('plugin:process|restart');
