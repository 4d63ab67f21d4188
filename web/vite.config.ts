import { defineConfig } from 'vitest/config';
import { virtualPages } from './build/virtualPages.ts';

export default defineConfig({
  // Absolute asset paths work under the shell's scheme (pexalo://localhost/...) and on an http origin.
  base: '/',
  plugins: [virtualPages()],
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Never inline assets as data: addresses: the policy's default-src 'self' refuses data: fonts.
    assetsInlineLimit: 0,
    target: 'es2022',
    rollupOptions: {
      // The UI libraries mark their modules "use client" for server rendering, which a static export has no
      // use for.
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  server: { port: 3118, strictPort: true },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'build/**/*.test.ts'],
    environment: 'jsdom',
    // Tests wait on conditions; the time-out only bounds a hang, and a loaded 2-core machine needs room
    // for the first mount of a page (its modules load on demand).
    testTimeout: 30_000,
  },
});
