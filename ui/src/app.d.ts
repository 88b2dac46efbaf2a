// See https://svelte.dev/docs/kit/types#app.d.ts
declare global {
  /** The maker's web site (host only), set by the build. */
  const __MAKER_HOST__: string;
  namespace App {}
}

export {};
