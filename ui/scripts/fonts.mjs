// Copies the six embedded fonts from their packages to static/fonts, where the page asks for
// them (/fonts/...). Written only when changed, through a rename, so parallel builds agree.
import { mkdirSync, readFileSync, renameSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const FONTS = [
  ['inter', 'inter-latin-400-normal', 'inter-400'],
  ['inter', 'inter-latin-500-normal', 'inter-500'],
  ['inter', 'inter-latin-600-normal', 'inter-600'],
  ['inter', 'inter-latin-700-normal', 'inter-700'],
  ['ibm-plex-mono', 'ibm-plex-mono-latin-400-normal', 'ibm-plex-mono-400'],
  ['ibm-plex-mono', 'ibm-plex-mono-latin-500-normal', 'ibm-plex-mono-500'],
];

const target = join(root, 'static', 'fonts');
mkdirSync(target, { recursive: true });
for (const [pkg, file, name] of FONTS) {
  const data = readFileSync(join(root, 'node_modules', '@fontsource', pkg, 'files', `${file}.woff2`));
  const out = join(target, `${name}.woff2`);
  if (existsSync(out) && readFileSync(out).equals(data)) continue;
  const temp = `${out}.${process.pid}.tmp`;
  writeFileSync(temp, data);
  renameSync(temp, out);
}
