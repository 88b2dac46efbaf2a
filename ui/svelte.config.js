import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The C++ build names its output folder in its own build tree.
const out = process.env.TROVIX_PAGE_OUT ?? 'build';

/** @type {import('@sveltejs/kit').Config} */
export default {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages: out, assets: out, fallback: 'index.html', precompress: false, strict: true }),
    // One page, no server: the program serves the files, the page draws itself.
    prerender: { entries: [] },
  },
};
