// A same-origin child frame has no bridge and cannot call commands directly.
const handler = window.webkit?.messageHandlers?.trovix;
const result = { bridge: typeof window.__TROVIX__ };
if (!handler) {
  result.direct = 'no handler';
  parent.postMessage(result, '*');
} else {
  handler.postMessage(JSON.stringify({ cmd: 'get_mapping', args: {} })).then(
    () => { result.direct = 'resolved'; parent.postMessage(result, '*'); },
    () => { result.direct = 'rejected'; parent.postMessage(result, '*'); },
  );
}
