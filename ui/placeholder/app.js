// Stand-in page until the real front end is built: shows that the bridge and events work.
const { invoke, listen } = window.__TROVIX__;

const show = (id, text) => {
  document.getElementById(id).textContent = text;
};

invoke('plugin:app|version').then((version) => show('version', `Version ${version}`));

invoke('get_mapping').then(
  (mapping) => {
    const layers = Array.isArray(mapping?.layers) ? mapping.layers.length : 0;
    const bindings = Array.isArray(mapping?.bindings) ? mapping.bindings.length : 0;
    show('mapping', `Mapping loaded: ${layers} layers, ${bindings} bindings.`);
  },
  (error) => show('mapping', `The mapping could not be loaded: ${error}`),
);

listen('pad-input', ({ payload }) => {
  show('pad', `${payload.control}: ${payload.value} ${payload.pressed ? '(pressed)' : ''}`);
});
