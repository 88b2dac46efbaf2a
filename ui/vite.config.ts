import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig(({ mode }) => ({
  plugins: [sveltekit()],
  // The maker's web site, a setting of the C++ build; the program opens no other host.
  define: { __MAKER_HOST__: JSON.stringify(process.env.TROVIX_MAKER_HOST || 'quellberg.example') },
  // A debug build of the program loads the page from here instead of its embedded files.
  server: { host: 'localhost', port: 1420, strictPort: true },
  // No source maps or inline data: every file the page loads is a file of the table.
  build: { sourcemap: false, assetsInlineLimit: 0 },
  // Tests mount components as the browser would.
  resolve: mode === 'test' ? { conditions: ['browser'] } : undefined,
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'jsdom',
    // Generous: the first test of a file loads the stores anew, slow on a busy machine.
    testTimeout: 60_000,
  },
}));
