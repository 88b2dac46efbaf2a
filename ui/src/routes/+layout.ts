// One page drawn in the web view: nothing is rendered ahead of time.
export const ssr = false;
export const prerender = false;
