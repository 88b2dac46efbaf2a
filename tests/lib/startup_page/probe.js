// Drives the real application through the bridge: the mapping, a layer change that comes back
// as an engine event, then a report recorded as a usage event (the test reads it from the
// analytics server).
const { invoke, listen } = window.__TROVIX__;
const show = (text) => (document.getElementById('status').textContent = text);

const firstCallAt = Date.now();
const mapping = await invoke('get_mapping');
const firstReplyAt = Date.now();
show(`mapping: ${mapping.layers.length} layers, ${mapping.bindings.length} bindings`);

const layer = mapping.modifiers[0]?.layer ?? 'base';
let arrived;
const event = new Promise((resolve) => (arrived = resolve));
await listen('active-layer', ({ payload }) => arrived(payload));
await invoke('set_active_layer', { layer });
const payload = await event;
show(`mapping: ${mapping.layers.length} layers; event active-layer ${payload.layer}`);

await invoke('track', {
  event: 'startup_probe',
  props: {
    first_call_at: firstCallAt,
    first_reply_at: firstReplyAt,
    layers: mapping.layers.map((l) => l.id),
    bindings: mapping.bindings.length,
    asked_layer: layer,
    event: payload,
    origin: location.origin,
  },
});
